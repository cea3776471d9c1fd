#pragma once
// Binding to the imaging library libpvScanLib.so, loaded at run time.
//
// The station, the storage service and the web converter carry this binding; it
// is the only code that talks to the library. The library is looked for in a
// folder (the program's own folder unless another is set), loaded on first use
// and looked for again on every call while it is missing. All seven entry points
// must be present, otherwise the library counts as not loaded.
//
// Results: 0 success, the library's own negative codes passed on unchanged,
// and the binding's -1 (library not loaded, or the call failed around it) and,
// for the PNG operation, -2 (file not found).
//
// Thread safety: one binding serves every thread. Loading happens once under a
// lock; the calls themselves run without it. The step text of the PNG operation
// is kept per thread, so a failing request reports its own step.

#include "pvScanLib.h"

#include <QString>

#include <mutex>

class QFile;
class QIODevice;

namespace pv {

// The ten conversion arguments that end every conversion call.
struct ConversionParameters {
    int32_t Depth = 0;
    int32_t Page = 0;
    int32_t ColourCode = 0;
    int32_t Reserved = 0;
    int32_t Rotation = 0;
    int32_t CropLeft = 0;
    int32_t CropTop = 0;
    int32_t CropRight = 0;
    int32_t CropBottom = 0;
    int32_t Scale = 0;
};

// Container format identifiers understood by GetImageStreamToAnyType.
inline constexpr PvGuid kPngContainerFormat{
    {0xF4, 0xFA, 0x7C, 0x1B, 0x3F, 0x71, 0x3C, 0x47, 0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};
inline constexpr PvGuid kTiffContainerFormat{
    {0x30, 0xCC, 0x3B, 0x16, 0xE9, 0xE2, 0x0B, 0x4F, 0x96, 0x1D, 0xA3, 0xE9, 0xFD, 0xB7, 0x88, 0xA3}};
// The pixel format an information record holds before the library fills it.
inline constexpr PvGuid kUndefinedPixelFormat{
    {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x00}};

class ImagingLibrary {
public:
    static constexpr int32_t kNotLoaded = -1;
    static constexpr int32_t kFileNotFound = -2;
    static constexpr int32_t kBufferTooSmall = -99;
    static constexpr int32_t kKeepSourceDepth = 2147483647;
    static inline const QString kLibraryFileName = QStringLiteral("libpvScanLib.so");

    ImagingLibrary() = default;
    ~ImagingLibrary();
    ImagingLibrary(const ImagingLibrary&) = delete;
    ImagingLibrary& operator=(const ImagingLibrary&) = delete;

    // The one binding of the process. Process-wide and guarded: every thread (the web
    // converter's request workers, the storage cycle) calls it; loading and releasing
    // happen under its lock, the step text is per thread. Tested from several threads.
    static ImagingLibrary& Instance();

    // Folder searched by EnsureImagingLibrary; empty means the program's folder.
    void SetLibraryFolder(const QString& folder);
    QString LibraryFolder() const;

    // Loads folder/libpvScanLib.so, looks up the seven entry points and calls
    // InitializeWCI. A missing file changes nothing; a failed load or a missing
    // entry point leaves the library not loaded.
    bool LoadImagingLibrary(const QString& folder);
    void EnsureImagingLibrary();
    // Calls FinalizeWCI once when loaded; the module itself stays mapped.
    void ReleaseImagingLibrary();
    bool IsLoaded() const;

    int32_t SetImagingLog(int32_t level);
    // Result code in info.ResultCode: -1 when the library is not loaded.
    void ReadImageInformation(const QString& path, TImageFormatInfo& info);
    int32_t ConvertStreamToTiff(QIODevice& source, QIODevice& destination, int32_t depth, int32_t page,
                                int32_t colourCode, int32_t reserved);
    int32_t ScaleTiffFile(const QString& source, const QString& destination, int32_t scale);
    int32_t WriteTiffPage(const QString& source, const QString& destination, int32_t page, int32_t rotation,
                          int32_t left, int32_t top, int32_t right, int32_t bottom);
    int32_t GetImageAsPNG(const QString& path, QIODevice& destination, int32_t page, int32_t scale,
                          int32_t angle);
    // The same steps on a file the caller has opened already, so that what is converted
    // is the file the caller checked; a file that is not open counts as not found.
    int32_t GetImageAsPNG(QFile& openedFile, QIODevice& destination, int32_t page, int32_t scale,
                          int32_t angle);
    int32_t GetImageStreamToAnyType(QIODevice& source, QIODevice& destination, const PvGuid& containerFormat,
                                    const ConversionParameters& parameters);

    // The step the PNG operation last reached on the calling thread.
    static QString LastStep();

private:
    struct Functions {
        PvInitializeWCIFn initialize = nullptr;
        PvFinalizeWCIFn finalize = nullptr;
        PvLogWCIFn log = nullptr;
        PvImageFileInfoFn imageFileInfo = nullptr;
        PvImgBufferToTifTypeBufferEXFn bufferToTiff = nullptr;
        PvImgBufferToAnyTypeBufferFn bufferToAny = nullptr;
        PvImageFileToTifTypeFileEXFn fileToTiff = nullptr;
    };

    bool LoadLocked(const QString& folder);
    // Ensures the library and returns its entry points, or false when not loaded.
    bool Ensure(Functions& out);
    int32_t BufferConversion(QIODevice& source, QIODevice& destination, const PvGuid* containerFormat,
                             const ConversionParameters& parameters, bool recordSteps);
    int32_t FileConversion(const QString& source, const QString& destination, const ConversionParameters& p);

    mutable std::mutex mutex_;
    QString folder_;
    bool loaded_ = false;
    Functions functions_;
};

} // namespace pv
