// The seven C entry points. Every failure inside the library is turned into its
// result code here; nothing escapes as an exception or a signal.

#include "Converter.h"
#include "FileIo.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace pv::imaging {
namespace {

// Read with relaxed ordering in Guarded and swapped by LogWCI. Any level above 0 prints failures
// to stderr.
std::atomic<int32_t> g_logLevel{0};

// Callers learn the output size with a first call ("-99 and the length needed")
// and repeat it with a large enough buffer. The output of the first call is kept
// per thread, keyed by the exact source bytes and arguments, so that the repeat
// costs a compare and a copy instead of a second conversion.
struct PendingOutput {
    // A full copy of the source, so a repeat call is matched on its exact bytes rather than on a
    // pointer the caller may reuse.
    Bytes source;
    ConversionParameters parameters;
    OutputFormat format = OutputFormat::Tiff;
    Bytes output;
    bool valid = false;
};
// Kept per thread, so concurrent callers on different threads never take each other's output.
thread_local PendingOutput t_pending;

// Sources over 32 MiB are not kept, so a repeat call with them converts again.
constexpr size_t kMaxPendingSource = size_t{32} << 20;

// Compares byte by byte; all ten fields are int32_t.
bool SameParameters(const ConversionParameters& a, const ConversionParameters& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs body and maps each exception to a result code: ImagingError to its own code, allocation
// failure to PvErrOutOfMemory, anything else to PvErrInternal. Success and the -99 size answer are
// not logged.
template <typename Body> int32_t Guarded(const char* entry, Body body) {
    int32_t code = PvErrInternal;
    try {
        code = body();
    } catch (const ImagingError& e) {
        code = e.code;
    } catch (const std::bad_alloc&) {
        code = PvErrOutOfMemory;
    } catch (...) {
        code = PvErrInternal;
    }
    if (code != PvOk && code != PvBufferTooSmall && g_logLevel.load(std::memory_order_relaxed) > 0)
        std::fprintf(stderr, "pvScanLib: %s failed with %d\n", entry, code);
    return code;
}

int32_t BufferConversion(const uint8_t* source, int64_t sourceLength, uint8_t** destination,
                         int64_t* destinationLength, OutputFormat format, const ConversionParameters& p) {
    // A null source is allowed only with length 0. Both destination pointers must be non-null, and
    // the length must not be negative.
    if ((!source && sourceLength != 0) || sourceLength < 0 || !destination || !destinationLength ||
        *destinationLength < 0)
        return PvErrInvalidArgument;
    if (sourceLength > kMaxSourceBytes) return PvErrTooLarge;
    const ByteView bytes(source, static_cast<size_t>(sourceLength));
    // Validation runs before the cache lookup, so bad arguments fail even when a matching output
    // is held.
    ValidateParameters(p);

    PendingOutput& pending = t_pending;
    const bool reuse = pending.valid && pending.format == format && SameParameters(pending.parameters, p) &&
                       pending.source.size() == bytes.size() &&
                       std::memcmp(pending.source.data(), bytes.data(), bytes.size()) == 0;
    // A match takes over the kept output and skips decoding. Either way the pending entry is
    // cleared next, so it serves at most one repeat.
    Bytes output = reuse ? std::move(pending.output) : Convert(bytes, p, format);
    pending = PendingOutput{};

    const auto needed = static_cast<int64_t>(output.size());
    // A null buffer, or one shorter than the output, gets -99 with the needed length, and the
    // output is kept for the repeat. Example: a first call with *destination null reports 5000; a
    // second call with a 5000-byte buffer copies the kept bytes and returns PvOk.
    if (*destination == nullptr || *destinationLength < needed) {
        *destinationLength = needed;
        if (bytes.size() <= kMaxPendingSource) {
            pending.source.assign(bytes.begin(), bytes.end());
            pending.parameters = p;
            pending.format = format;
            pending.output = std::move(output);
            pending.valid = true;
        }
        return PvBufferTooSmall;
    }
    std::memcpy(*destination, output.data(), output.size());
    *destinationLength = needed;
    return PvOk;
}

ConversionParameters Parameters(int32_t depth, int32_t page, int32_t colourCode, int32_t reserved,
                                int32_t rotation, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t scale) {
    // Only the low byte of colourCode is kept: 0x1234 becomes 0x34, so codes that differ only
    // above that byte match the same pending output.
    return ConversionParameters{depth,  page, colourCode & 0xFF, reserved, rotation, left, top, right,
                                bottom, scale};
}

constexpr PvGuid kPngContainer{
    {0xF4, 0xFA, 0x7C, 0x1B, 0x3F, 0x71, 0x3C, 0x47, 0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};
constexpr PvGuid kTiffContainer{
    {0x30, 0xCC, 0x3B, 0x16, 0xE9, 0xE2, 0x0B, 0x4F, 0x96, 0x1D, 0xA3, 0xE9, 0xFD, 0xB7, 0x88, 0xA3}};

// Compares all 16 bytes of the two identifiers.
bool SameGuid(const PvGuid& a, const PvGuid& b) {
    return std::memcmp(a.bytes, b.bytes, 16) == 0;
}

} // namespace
} // namespace pv::imaging

using namespace pv::imaging;

extern "C" {

// Nothing to set up: the log level and the per-thread pending output are both initialised
// statically.
void InitializeWCI(void) {}

// Nothing to release: conversions keep no state between calls beyond the
// per-thread output of a "-99" answer, which the next call on that thread replaces.
void FinalizeWCI(void) {}

int32_t LogWCI(int32_t level) {
    // Returns the previous level.
    return g_logLevel.exchange(level);
}

int32_t imageFileInfo(const char16_t* path, TImageFormatInfo* info, int32_t /*flags*/) {
    // Without a record there is nowhere to store ResultCode, so this check stays outside Guarded.
    if (!info) return PvErrInvalidArgument;
    const int32_t code = Guarded("imageFileInfo", [&] {
        const Bytes bytes = ReadWholeFile(Utf8Path(path));
        // Works on a copy, so on failure the caller's record keeps its old fields and only
        // ResultCode changes.
        TImageFormatInfo filled = *info;
        ReadInformation(bytes, filled);
        filled.ResultCode = PvOk;
        *info = filled;
        return PvOk;
    });
    info->ResultCode = code;
    return code;
}

int32_t imgBufferToTifTypeBufferEX(const uint8_t* source, int64_t sourceLength, uint8_t** destination,
                                   int64_t* destinationLength, int32_t depth, int32_t page,
                                   int32_t colourCode, int32_t reserved, int32_t rotation, int32_t cropLeft,
                                   int32_t cropTop, int32_t cropRight, int32_t cropBottom, int32_t scale) {
    return Guarded("imgBufferToTifTypeBufferEX", [&] {
        return BufferConversion(source, sourceLength, destination, destinationLength, OutputFormat::Tiff,
                                Parameters(depth, page, colourCode, reserved, rotation, cropLeft, cropTop,
                                           cropRight, cropBottom, scale));
    });
}

int32_t imgBufferToAnyTypeBuffer(const uint8_t* source, int64_t sourceLength, uint8_t** destination,
                                 int64_t* destinationLength, const PvGuid* containerFormat, int32_t depth,
                                 int32_t page, int32_t colourCode, int32_t reserved, int32_t rotation,
                                 int32_t cropLeft, int32_t cropTop, int32_t cropRight, int32_t cropBottom,
                                 int32_t scale) {
    return Guarded("imgBufferToAnyTypeBuffer", [&] {
        // The casts give every return in the lambda the type int32_t, which deducing its return
        // type requires.
        if (!containerFormat) return static_cast<int32_t>(PvErrInvalidArgument);
        OutputFormat format = OutputFormat::Png;
        // The TIFF identifier selects TIFF, the PNG identifier keeps the PNG default, and any
        // other identifier fails as unsupported output.
        if (SameGuid(*containerFormat, kTiffContainer))
            format = OutputFormat::Tiff;
        else if (!SameGuid(*containerFormat, kPngContainer))
            return static_cast<int32_t>(PvErrUnsupportedOutput);
        return BufferConversion(source, sourceLength, destination, destinationLength, format,
                                Parameters(depth, page, colourCode, reserved, rotation, cropLeft, cropTop,
                                           cropRight, cropBottom, scale));
    });
}

int32_t imageFileToTifTypeFileEX(const char16_t* sourcePath, const char16_t* destinationPath, int32_t depth,
                                 int32_t page, int32_t colourCode, int32_t reserved, int32_t rotation,
                                 int32_t cropLeft, int32_t cropTop, int32_t cropRight, int32_t cropBottom,
                                 int32_t scale) {
    return Guarded("imageFileToTifTypeFileEX", [&] {
        // The destination path is converted and the arguments are checked before the source is
        // read, so a bad call fails without reading the file.
        const std::string destination = Utf8Path(destinationPath);
        const ConversionParameters p = Parameters(depth, page, colourCode, reserved, rotation, cropLeft,
                                                  cropTop, cropRight, cropBottom, scale);
        ValidateParameters(p);
        const Bytes source = ReadWholeFile(Utf8Path(sourcePath));
        const Bytes output = Convert(source, p, OutputFormat::Tiff);
        // File output has no -99 step: the whole result is written at once and replaces the
        // destination.
        WriteFileReplacing(destination, output);
        return static_cast<int32_t>(PvOk);
    });
}

} // extern "C"
