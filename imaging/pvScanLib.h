#pragma once
// Public C interface of the imaging library libpvScanLib.so.
//
// The programs load the library at run time and look up the seven entry points
// below by name; their names, argument lists, the 64-byte information record and
// the result values are fixed and shared with every caller.
//
// Results: 0 success; -99 (buffer calls only) the destination is too small, and
// the destination length then holds the length needed; other negative values are
// the library's own error codes (PvScanError below).

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#endif

#if defined(PV_SCANLIB_BUILD)
#define PV_SCANLIB_API __attribute__((visibility("default")))
#else
#define PV_SCANLIB_API
#endif

// 16-byte identifier in the Windows GUID memory layout (Data1, Data2, Data3
// little-endian, then eight bytes).
typedef struct PvGuid {
    uint8_t bytes[16];
} PvGuid;

// Record filled by imageFileInfo. 64 bytes; every offset is fixed.
typedef struct TImageFormatInfo {
    int32_t ResultCode;     //  0: 0 when the file was read, else an error code
    int32_t BitsPerPixel;   //  4: bits per pixel of the first page as stored
    int32_t Compression;    //  8: compression of the first page (TIFF numbering)
    int32_t PageCount;      // 12
    int32_t Width;          // 16: pixels
    int32_t Height;         // 20: pixels
    uint32_t XResolution;   // 24: pixels per inch, 0 when unknown
    uint32_t YResolution;   // 28: pixels per inch, 0 when unknown
    PvGuid PixelFormat;     // 32: pixel format the page decodes to
    uint32_t TextReference; // 48: always 0 (a 64-bit pointer does not fit)
    uint32_t Unused;        // 52
    int64_t ImageKind;      // 56: 1 TIFF, 2 PNG, 3 BMP, 4 JPEG
} TImageFormatInfo;

// Image kind codes at offset 56.
enum PvImageKind { PvKindUnknown = 0, PvKindTiff = 1, PvKindPng = 2, PvKindBmp = 3, PvKindJpeg = 4 };

// Result codes of the library.
enum PvScanError {
    PvOk = 0,
    PvBufferTooSmall = -99,
    PvErrInvalidArgument = -100,   // null pointer, negative length, bad text
    PvErrUnsupportedFormat = -101, // not TIFF, PNG, BMP or JPEG
    PvErrCorruptImage = -102,      // the data cannot be decoded
    PvErrTooLarge = -103,          // width x height or decoded size over the cap
    PvErrPageOutOfRange = -104,
    PvErrBadRotation = -105,       // not a multiple of 90 degrees
    PvErrBadCrop = -106,           // the rectangle holds no pixel of the page
    PvErrBadScale = -107,          // negative or beyond 10000 percent
    PvErrBadDepth = -108,          // not 0, 1, 8, 24 or 2147483647
    PvErrUnsupportedOutput = -109, // container format other than PNG or TIFF
    PvErrReadFile = -110,          // source file missing or unreadable
    PvErrWriteFile = -111,         // destination cannot be written
    PvErrOutOfMemory = -112,
    PvErrUnsupportedImage = -113, // known format, unsupported variant (e.g. CMYK JPEG)
    PvErrInternal = -114
};

// Depth value of the scaling copy: keep the source's depth class.
#define PV_DEPTH_KEEP_SOURCE 2147483647

PV_SCANLIB_API void InitializeWCI(void);
PV_SCANLIB_API void FinalizeWCI(void);
// Sets the diagnostic level (0 silent, 1 and above: one line on stderr for every
// failed call); returns the previous level.
PV_SCANLIB_API int32_t LogWCI(int32_t level);

PV_SCANLIB_API int32_t imageFileInfo(const char16_t* path, TImageFormatInfo* info, int32_t flags);

PV_SCANLIB_API int32_t imgBufferToTifTypeBufferEX(const uint8_t* source, int64_t sourceLength,
                                                  uint8_t** destination, int64_t* destinationLength,
                                                  int32_t depth, int32_t page, int32_t colourCode,
                                                  int32_t reserved, int32_t rotation, int32_t cropLeft,
                                                  int32_t cropTop, int32_t cropRight, int32_t cropBottom,
                                                  int32_t scale);

PV_SCANLIB_API int32_t imgBufferToAnyTypeBuffer(const uint8_t* source, int64_t sourceLength,
                                                uint8_t** destination, int64_t* destinationLength,
                                                const PvGuid* containerFormat, int32_t depth, int32_t page,
                                                int32_t colourCode, int32_t reserved, int32_t rotation,
                                                int32_t cropLeft, int32_t cropTop, int32_t cropRight,
                                                int32_t cropBottom, int32_t scale);

PV_SCANLIB_API int32_t imageFileToTifTypeFileEX(const char16_t* sourcePath, const char16_t* destinationPath,
                                                int32_t depth, int32_t page, int32_t colourCode,
                                                int32_t reserved, int32_t rotation, int32_t cropLeft,
                                                int32_t cropTop, int32_t cropRight, int32_t cropBottom,
                                                int32_t scale);

// Entry point types, for callers that look the functions up by name.
typedef void (*PvInitializeWCIFn)(void);
typedef void (*PvFinalizeWCIFn)(void);
typedef int32_t (*PvLogWCIFn)(int32_t);
typedef int32_t (*PvImageFileInfoFn)(const char16_t*, TImageFormatInfo*, int32_t);
typedef int32_t (*PvImgBufferToTifTypeBufferEXFn)(const uint8_t*, int64_t, uint8_t**, int64_t*, int32_t,
                                                  int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                  int32_t, int32_t, int32_t);
typedef int32_t (*PvImgBufferToAnyTypeBufferFn)(const uint8_t*, int64_t, uint8_t**, int64_t*, const PvGuid*,
                                                int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                int32_t, int32_t, int32_t);
typedef int32_t (*PvImageFileToTifTypeFileEXFn)(const char16_t*, const char16_t*, int32_t, int32_t, int32_t,
                                                int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                int32_t);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(PvGuid) == 16);
static_assert(sizeof(TImageFormatInfo) == 64);
static_assert(offsetof(TImageFormatInfo, ResultCode) == 0);
static_assert(offsetof(TImageFormatInfo, BitsPerPixel) == 4);
static_assert(offsetof(TImageFormatInfo, Compression) == 8);
static_assert(offsetof(TImageFormatInfo, PageCount) == 12);
static_assert(offsetof(TImageFormatInfo, Width) == 16);
static_assert(offsetof(TImageFormatInfo, Height) == 20);
static_assert(offsetof(TImageFormatInfo, XResolution) == 24);
static_assert(offsetof(TImageFormatInfo, YResolution) == 28);
static_assert(offsetof(TImageFormatInfo, PixelFormat) == 32);
static_assert(offsetof(TImageFormatInfo, TextReference) == 48);
static_assert(offsetof(TImageFormatInfo, Unused) == 52);
static_assert(offsetof(TImageFormatInfo, ImageKind) == 56);
#endif
