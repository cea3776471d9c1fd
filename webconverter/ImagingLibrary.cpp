/*
 * Loads the imaging shared library from a folder with dlopen, resolves its entry points into a
 * function table, and sends every public conversion through Ensure. Ensure loads on demand under
 * the mutex and hands back a copy of the table, so the conversion itself runs without the lock.
 * Buffer conversions read the whole source into memory and first offer the library a destination
 * as large as the source. When the library answers kBufferTooSmall they retry once at the size it
 * asks for, then write the result out. File conversions pass UTF-16 paths, and a thread-local step
 * text records how far the PNG path got.
 */
#include "ImagingLibrary.h"

#include "StringManip.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <string>

namespace pv {
namespace {

// Each thread sees only the steps it recorded itself; a thread that never ran the PNG path reads
// an empty string.
thread_local QString t_lastStep;

void Step(const QString& text) {
    t_lastStep = text;
}

// Largest source stream and destination the binding hands to the library.
constexpr qint64 kMaxBuffer = qint64{1} << 30;

// Resolves the executable's own path through the /proc link; when the link cannot be read the
// result is empty, and LoadLocked then refuses to load.
QString ProgramFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? QString() : QString::fromStdString(exe.parent_path().string());
}

// Paths go to the file calls as UTF-16 with two extra NUL characters.
std::u16string LibraryPath(const QString& path) {
    // The two NULs are part of the string's content, so c_str() yields the text, both NULs, and
    // then the string's own terminator.
    std::u16string text(reinterpret_cast<const char16_t*>(path.utf16()), static_cast<size_t>(path.size()));
    text.push_back(u'\0');
    text.push_back(u'\0');
    return text;
}

// On a missing symbol `out` is left null and false comes back; the caller chains lookups with &&,
// so it stops at the first missing name.
template <typename Fn> bool Lookup(void* module, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(module, name));
    return out != nullptr;
}

} // namespace

// Runs for the function-local static at process exit, calling FinalizeWCI if the library is still
// loaded; no dlclose follows.
ImagingLibrary::~ImagingLibrary() {
    ReleaseImagingLibrary();
}

// A function-local static is constructed once, even when several threads reach this line together.
ImagingLibrary& ImagingLibrary::Instance() {
    static ImagingLibrary binding;
    return binding;
}

// Only changes where a later load looks; a library that is already loaded stays in use.
void ImagingLibrary::SetLibraryFolder(const QString& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
}

QString ImagingLibrary::LibraryFolder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

bool ImagingLibrary::IsLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

bool ImagingLibrary::LoadImagingLibrary(const QString& folder) {
    std::lock_guard lock(mutex_);
    return LoadLocked(folder);
}

// Callers must hold mutex_. A missing file returns false before loaded_ is touched. RTLD_NOW makes
// unresolvable dependencies fail here rather than in the middle of a conversion, and RTLD_LOCAL
// keeps the library's symbols out of the global namespace.
bool ImagingLibrary::LoadLocked(const QString& folder) {
    // The library is only ever taken from a named folder, never looked up by the loader.
    if (folder.isEmpty()) return false;
    const QString path = WithTrailingSlash(folder) + kLibraryFileName;
    if (!QFileInfo(path).isFile()) return false;
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        loaded_ = false;
        return false;
    }
    // The entry points are collected in a local table first, so functions_ is only overwritten
    // once all seven are found.
    Functions f;
    const bool complete = Lookup(module, "InitializeWCI", f.initialize) &&
                          Lookup(module, "FinalizeWCI", f.finalize) && Lookup(module, "LogWCI", f.log) &&
                          Lookup(module, "imageFileInfo", f.imageFileInfo) &&
                          Lookup(module, "imgBufferToTifTypeBufferEX", f.bufferToTiff) &&
                          Lookup(module, "imageFileToTifTypeFileEX", f.fileToTiff) &&
                          Lookup(module, "imgBufferToAnyTypeBuffer", f.bufferToAny);
    if (!complete) {
        dlclose(module);
        loaded_ = false;
        return false;
    }
    // The module stays mapped for the rest of the process: entry points handed to
    // a thread remain valid even while another thread releases the binding.
    functions_ = f;
    // InitializeWCI runs while the mutex is held and before loaded_ is set. Other threads in
    // Ensure therefore wait until it returns before receiving the entry points.
    functions_.initialize();
    loaded_ = true;
    return true;
}

void ImagingLibrary::EnsureImagingLibrary() {
    Functions unused;
    Ensure(unused);
}

// An empty folder is replaced with the program's folder once and kept. While the library is not
// loaded, each call retries the load. The table is copied out so the caller can use it after the
// lock is released.
bool ImagingLibrary::Ensure(Functions& out) {
    std::lock_guard lock(mutex_);
    if (folder_.isEmpty()) folder_ = ProgramFolder();
    if (!loaded_) LoadLocked(folder_);
    if (loaded_) out = functions_;
    return loaded_;
}

// Only FinalizeWCI is called; with loaded_ cleared, the next Ensure loads from the folder again
// and calls InitializeWCI again.
void ImagingLibrary::ReleaseImagingLibrary() {
    std::lock_guard lock(mutex_);
    if (loaded_) {
        functions_.finalize();
        loaded_ = false;
    }
}

// Returns the library's own result, or kNotLoaded when it cannot be loaded.
int32_t ImagingLibrary::SetImagingLog(int32_t level) {
    Functions f;
    return Ensure(f) ? f.log(level) : kNotLoaded;
}

// The record is reset first, so a failed load leaves ResultCode -1 and the undefined pixel format
// instead of the caller's old values.
void ImagingLibrary::ReadImageInformation(const QString& path, TImageFormatInfo& info) {
    info = TImageFormatInfo{};
    info.ResultCode = -1;
    info.PixelFormat = kUndefinedPixelFormat;
    Functions f;
    if (!Ensure(f)) return;
    const std::u16string text(reinterpret_cast<const char16_t*>(path.utf16()),
                              static_cast<size_t>(path.size()));
    f.imageFileInfo(text.c_str(), &info, 0);
}

int32_t ImagingLibrary::ConvertStreamToTiff(QIODevice& source, QIODevice& destination, int32_t depth,
                                            int32_t page, int32_t colourCode, int32_t reserved) {
    ConversionParameters p;
    p.Depth = depth;
    p.Page = page;
    p.ColourCode = colourCode;
    p.Reserved = reserved;
    // A null container format selects the TIFF buffer call, and recordSteps false leaves the
    // thread's step text untouched.
    return BufferConversion(source, destination, nullptr, p, false);
}

int32_t ImagingLibrary::GetImageStreamToAnyType(QIODevice& source, QIODevice& destination,
                                                const PvGuid& containerFormat,
                                                const ConversionParameters& parameters) {
    return BufferConversion(source, destination, &containerFormat, parameters, true);
}

int32_t ImagingLibrary::BufferConversion(QIODevice& source, QIODevice& destination,
                                         const PvGuid* containerFormat, const ConversionParameters& p,
                                         bool recordSteps) {
    const auto step = [recordSteps](const QString& text) {
        if (recordSteps) Step(text);
    };
    Functions f;
    if (!Ensure(f)) {
        step(QStringLiteral("Exiting GetImageStreamToAnyType because WCIInstance is not initialized"));
        return kNotLoaded;
    }
    // Sizes below zero or above 1 GiB are refused as kNotLoaded. An empty source still gets
    // one-byte buffers, so the library receives non-null pointers with a size of 0.
    const qint64 size = source.size();
    if (size < 0 || size > kMaxBuffer) return kNotLoaded;
    std::unique_ptr<uint8_t[]> sourceBuffer(new uint8_t[static_cast<size_t>(std::max<qint64>(size, 1))]);
    // The destination starts as large as the source. For example, a 200 KB source yields a 200 KB
    // buffer; if the PNG needs 350 KB, the library answers kBufferTooSmall with length 350 KB, and
    // the buffer is reallocated to that size for a single retry.
    auto destinationBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max<qint64>(size, 1)));
    qint64 capacity = size;

    step(QStringLiteral("GetImageStreamToAnyType - Filling source Buffer)"));
    // A random-access device is rewound so that it is read whole even if it was read before; a
    // sequential device is read from where it stands.
    if (!source.isSequential()) source.seek(0);
    qint64 filled = 0;
    // read may return fewer bytes than asked, so the loop continues; 0 or -1 before `size` bytes
    // arrive ends with kNotLoaded.
    while (filled < size) {
        const qint64 n = source.read(reinterpret_cast<char*>(sourceBuffer.get()) + filled, size - filled);
        if (n <= 0) return kNotLoaded;
        filled += n;
    }

    const auto call = [&](uint8_t** data, int64_t* length) {
        return containerFormat ? f.bufferToAny(sourceBuffer.get(), size, data, length, containerFormat,
                                               p.Depth, p.Page, p.ColourCode, p.Reserved, p.Rotation,
                                               p.CropLeft, p.CropTop, p.CropRight, p.CropBottom, p.Scale)
                               : f.bufferToTiff(sourceBuffer.get(), size, data, length, p.Depth, p.Page,
                                                p.ColourCode, p.Reserved, p.Rotation, p.CropLeft, p.CropTop,
                                                p.CropRight, p.CropBottom, p.Scale);
    };

    step(QStringLiteral("GetImageStreamToAnyType - Getting Image using Source Size)"));
    uint8_t* data = destinationBuffer.get();
    // On entry `length` is 0; the library sets it to the bytes written, or to the bytes it needs
    // when it answers kBufferTooSmall.
    int64_t length = 0;
    int32_t result = call(&data, &length);
    if (result == kBufferTooSmall) {
        step(QStringLiteral("GetImageStreamToAnyType - Getting space (") + QString::number(length) +
             QLatin1Char(')'));
        // The size the library asks for is held to the same 1 GiB limit as the source.
        if (length < 0 || length > kMaxBuffer) return kNotLoaded;
        destinationBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max<int64_t>(length, 1)));
        capacity = length;
        data = destinationBuffer.get();
        step(QStringLiteral("GetImageStreamToAnyType - Getting Image using new buffer Size)"));
        result = call(&data, &length);
    }
    // Any other failure, including a second kBufferTooSmall after the retry, is returned
    // unchanged.
    if (result != 0) return result;
    // The library writes into the buffer it is given and never hands back one of its own
    // (the binding could not free it). A success that changed the pointer, or that claims
    // more bytes than the buffer holds, is not trusted with the destination.
    if (data != destinationBuffer.get() || length < 0 || length > capacity) return kNotLoaded;
    step(QStringLiteral("GetImageStreamToAnyType - Writing buffer to Destination)"));
    // A short write counts as failure. The seek leaves a random-access destination positioned at
    // its start for the caller to read.
    if (destination.write(reinterpret_cast<const char*>(data), length) != length) return kNotLoaded;
    destination.seek(0);
    return 0;
}

// The library reads and writes both files itself, so no buffer limit or step text applies here.
int32_t ImagingLibrary::FileConversion(const QString& source, const QString& destination,
                                       const ConversionParameters& p) {
    Functions f;
    if (!Ensure(f)) return kNotLoaded;
    const std::u16string from = LibraryPath(source);
    const std::u16string to = LibraryPath(destination);
    return f.fileToTiff(from.c_str(), to.c_str(), p.Depth, p.Page, p.ColourCode, p.Reserved, p.Rotation,
                        p.CropLeft, p.CropTop, p.CropRight, p.CropBottom, p.Scale);
}

int32_t ImagingLibrary::ScaleTiffFile(const QString& source, const QString& destination, int32_t scale) {
    ConversionParameters p;
    // The depth constant is passed as-is; every other parameter except the scale stays zero.
    p.Depth = kKeepSourceDepth;
    p.Scale = scale;
    return FileConversion(source, destination, p);
}

int32_t ImagingLibrary::WriteTiffPage(const QString& source, const QString& destination, int32_t page,
                                      int32_t rotation, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom) {
    ConversionParameters p;
    p.Depth = 1;
    p.Page = page;
    p.Rotation = rotation;
    p.CropLeft = left;
    p.CropTop = top;
    p.CropRight = right;
    p.CropBottom = bottom;
    return FileConversion(source, destination, p);
}

// Anything that is not a regular file gives kFileNotFound and an unopenable file gives kNotLoaded;
// otherwise the work goes to the opened-file overload, which records "Entering" again.
int32_t ImagingLibrary::GetImageAsPNG(const QString& path, QIODevice& destination, int32_t page,
                                      int32_t scale, int32_t angle) {
    Step(QStringLiteral("Entering GetImageAsPNG"));
    if (!QFileInfo(path).isFile()) {
        Step(QStringLiteral("Exiting GetImageAsPNG - file does not exit"));
        return kFileNotFound;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return kNotLoaded;
    return GetImageAsPNG(file, destination, page, scale, angle);
}

int32_t ImagingLibrary::GetImageAsPNG(QFile& openedFile, QIODevice& destination, int32_t page, int32_t scale,
                                      int32_t angle) {
    Step(QStringLiteral("Entering GetImageAsPNG"));
    if (!openedFile.isOpen() || !openedFile.isReadable()) {
        Step(QStringLiteral("Exiting GetImageAsPNG - file does not exit"));
        return kFileNotFound;
    }
    Step(QStringLiteral("Calling - GetImageStreamToAnyType"));
    ConversionParameters p;
    // Depth 0 and zero colour code, reserved and crop values leave only page, rotation and scale
    // set.
    p.Depth = 0;
    p.Page = page;
    p.Rotation = angle;
    p.Scale = scale;
    return GetImageStreamToAnyType(openedFile, destination, kPngContainerFormat, p);
}

// Returns the calling thread's last step, which persists until that thread records another.
QString ImagingLibrary::LastStep() {
    return t_lastStep;
}

} // namespace pv
