// A stand-in imaging library for the binding tests: it records how it is called
// and answers as the test scripts it. Built as libpvScanLib.so in folders of its
// own; with FAKE_WITHOUT_LOGWCI one entry point is missing.

#include "FakeScanLib.h"

#include <cstring>

namespace {
// The library's only state. Tests reach it through FakeScanLibControl, script the answers before a
// call and read what was recorded afterwards. Nothing here resets it, so counters such as
// bufferCalls keep growing across calls.
FakeControl g_control;

// Stores the ten trailing conversion arguments in call order in lastParams, so a test can check
// all of them with one array comparison.
void RecordParams(int32_t depth, int32_t page, int32_t colour, int32_t reserved, int32_t rotation, int32_t l,
                  int32_t t, int32_t r, int32_t b, int32_t scale) {
    const int32_t p[10] = {depth, page, colour, reserved, rotation, l, t, r, b, scale};
    std::memcpy(g_control.lastParams, p, sizeof p);
}

// Counts char16_t units up to the first zero, so s must be terminated.
int Utf16Length(const char16_t* s) {
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// Shared by both buffer conversions. The call index selects answers[call], and every call after
// the fourth reuses answers[3]; only the first four calls record the incoming length and whether
// the destination was null. A nonzero result reports answer.length and writes nothing. Success may
// first swap the destination for the library's own buffer or for null, and then copies
// answer.length bytes of output.
int32_t Buffer(uint8_t** destination, int64_t* length) {
    const int call = g_control.bufferCalls++;
    if (call < 4) {
        g_control.lengthIn[call] = *length;
        g_control.bufferNull[call] = *destination == nullptr;
    }
    const FakeAnswer& answer = g_control.answers[call < 4 ? call : 3];
    if (answer.result != 0) {
        *length = answer.length;
        return answer.result;
    }
    // Static, so a pointer handed back stays valid after the call returns; like output it holds 64
    // bytes, so answer.length must not exceed 64.
    static uint8_t ownBuffer[64];
    if (answer.pointer == 1) *destination = ownBuffer;
    if (answer.pointer == 2) *destination = nullptr;
    // claimOnly, or a null destination, reports the length without copying any bytes.
    if (!answer.claimOnly && *destination)
        std::memcpy(*destination, g_control.output, static_cast<size_t>(answer.length));
    *length = answer.length;
    return 0;
}
} // namespace

extern "C" {
// Exported with C linkage so the binding test can find it by name in the loaded library and reach
// the same g_control that the entry points use.
__attribute__((visibility("default"))) FakeControl* FakeScanLibControl() {
    return &g_control;
}

__attribute__((visibility("default"))) void InitializeWCI(void) {
    ++g_control.initializeCalls;
}
__attribute__((visibility("default"))) void FinalizeWCI(void) {
    ++g_control.finalizeCalls;
}
#ifndef FAKE_WITHOUT_LOGWCI
// Left out when FAKE_WITHOUT_LOGWCI is defined, which gives a library missing this entry point.
// Otherwise it stores the level and returns 7, a value the tests can recognise.
__attribute__((visibility("default"))) int32_t LogWCI(int32_t level) {
    g_control.logLevel = level;
    return 7;
}
#endif

// Records the flags, the info block as the caller passed it and the path length, then fills in
// fixed answers: one bit per pixel and two pages.
__attribute__((visibility("default"))) int32_t imageFileInfo(const char16_t* path, TImageFormatInfo* info,
                                                             int32_t flags) {
    g_control.infoFlags = flags;
    g_control.infoOnEntry = *info;
    g_control.pathLength = Utf16Length(path);
    info->ResultCode = 0;
    info->BitsPerPixel = 1;
    info->PageCount = 2;
    info->ImageKind = 1;
    return 0;
}

__attribute__((visibility("default"))) int32_t
imgBufferToTifTypeBufferEX(const uint8_t* source, int64_t sourceLength, uint8_t** destination,
                           int64_t* destinationLength, int32_t depth, int32_t page, int32_t colour,
                           int32_t reserved, int32_t rotation, int32_t l, int32_t t, int32_t r, int32_t b,
                           int32_t scale) {
    g_control.lastCall = 1;
    g_control.sourceLength = sourceLength;
    // Keeps only the first eight source bytes, or all of them when the source is shorter, for the
    // test to inspect.
    std::memcpy(g_control.sourceHead, source, static_cast<size_t>(sourceLength < 8 ? sourceLength : 8));
    RecordParams(depth, page, colour, reserved, rotation, l, t, r, b, scale);
    return Buffer(destination, destinationLength);
}

__attribute__((visibility("default"))) int32_t
imgBufferToAnyTypeBuffer(const uint8_t* source, int64_t sourceLength, uint8_t** destination,
                         int64_t* destinationLength, const PvGuid* format, int32_t depth, int32_t page,
                         int32_t colour, int32_t reserved, int32_t rotation, int32_t l, int32_t t, int32_t r,
                         int32_t b, int32_t scale) {
    g_control.lastCall = 2;
    g_control.format = *format;
    g_control.sourceLength = sourceLength;
    std::memcpy(g_control.sourceHead, source, static_cast<size_t>(sourceLength < 8 ? sourceLength : 8));
    RecordParams(depth, page, colour, reserved, rotation, l, t, r, b, scale);
    return Buffer(destination, destinationLength);
}

__attribute__((visibility("default"))) int32_t
imageFileToTifTypeFileEX(const char16_t* source, const char16_t* destination, int32_t depth, int32_t page,
                         int32_t colour, int32_t reserved, int32_t rotation, int32_t l, int32_t t, int32_t r,
                         int32_t b, int32_t scale) {
    g_control.lastCall = 3;
    // Utf16Length gives the index of each terminator, so the check reads the two units after it;
    // extraNuls is true only when both paths have those two units zero.
    const int n = Utf16Length(source);
    const int m = Utf16Length(destination);
    // Both paths carry two extra NUL characters.
    g_control.extraNuls =
        source[n + 1] == 0 && source[n + 2] == 0 && destination[m + 1] == 0 && destination[m + 2] == 0;
    g_control.pathLength = n;
    RecordParams(depth, page, colour, reserved, rotation, l, t, r, b, scale);
    // Writes no output, unlike the buffer calls, and returns whatever fileResult the test has set.
    return g_control.fileResult;
}
}
