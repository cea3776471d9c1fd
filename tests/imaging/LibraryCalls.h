/*
 * Helpers that call the library's C entry points the way the test programs do. Params carries the
 * ten integer arguments in the order each call takes them. Convert runs one conversion, with at
 * most one resize-and-retry after PvBufferTooSmall. The other helpers choose the output call or
 * build the UTF-16 paths the file calls take.
 */
#pragma once
// Small helpers that call the library's C entry points the way the programs do.

#include "pvScanLib.h"

#include <string>
#include <vector>

namespace pvtest {

struct Params {
    // Zero by default, which the tests rely on: depth 0 keeps the source depth, an all-zero
    // rectangle takes the whole page, and scale 0 leaves the size unchanged.
    int32_t depth = 0, page = 0, colour = 0, reserved = 0, rotation = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0, scale = 0;
};

struct Output {
    int32_t code = 0;
    std::vector<uint8_t> bytes;
};

inline const PvGuid kPngFormat{
    {0xF4, 0xFA, 0x7C, 0x1B, 0x3F, 0x71, 0x3C, 0x47, 0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};
inline const PvGuid kTiffFormat{
    {0x30, 0xCC, 0x3B, 0x16, 0xE9, 0xE2, 0x0B, 0x4F, 0x96, 0x1D, 0xA3, 0xE9, 0xFD, 0xB7, 0x88, 0xA3}};

// Widens each byte to one UTF-16 unit, so only ASCII paths come through unchanged.
inline std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Runs a buffer conversion with the "-99 and the length needed" protocol.
inline Output Convert(const std::vector<uint8_t>& source, const Params& p, const PvGuid* format) {
    Output out;
    int64_t length = 0;
    // One byte with length 0, so the first call answers PvBufferTooSmall and writes the length
    // needed, e.g. 5000. The buffer is then resized to 5000 and the second attempt fills it. data
    // is re-read at the top of each attempt because assign may reallocate.
    std::vector<uint8_t> buffer(1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint8_t* data = buffer.data();
        out.code = format
                       ? imgBufferToAnyTypeBuffer(source.data(), static_cast<int64_t>(source.size()), &data,
                                                  &length, format, p.depth, p.page, p.colour, p.reserved,
                                                  p.rotation, p.left, p.top, p.right, p.bottom, p.scale)
                       : imgBufferToTifTypeBufferEX(source.data(), static_cast<int64_t>(source.size()), &data,
                                                    &length, p.depth, p.page, p.colour, p.reserved,
                                                    p.rotation, p.left, p.top, p.right, p.bottom, p.scale);
        // If the second attempt still answers PvBufferTooSmall, the loop ends and that code is
        // returned with no bytes.
        if (out.code != PvBufferTooSmall) break;
        buffer.assign(static_cast<size_t>(length), 0);
    }
    if (out.code == PvOk) out.bytes.assign(buffer.begin(), buffer.begin() + length);
    return out;
}

inline Output ToPng(const std::vector<uint8_t>& source, const Params& p = {}) {
    return Convert(source, p, &kPngFormat);
}
inline Output ToTiff(const std::vector<uint8_t>& source, const Params& p = {}) {
    return Convert(source, p, nullptr);
}

inline int32_t FileToTiff(const std::string& source, const std::string& destination, const Params& p) {
    // The programs append two extra NUL characters to each path.
    const std::u16string s = U16(source) + u'\0' + u'\0';
    const std::u16string d = U16(destination) + u'\0' + u'\0';
    return imageFileToTifTypeFileEX(s.c_str(), d.c_str(), p.depth, p.page, p.colour, p.reserved, p.rotation,
                                    p.left, p.top, p.right, p.bottom, p.scale);
}

inline TImageFormatInfo Info(const std::string& path) {
    TImageFormatInfo info{};
    // Preset to -1 so a call that leaves the struct unfilled still reads as a failure;
    // imageFileInfo's own return value is not checked.
    info.ResultCode = -1;
    const std::u16string p = U16(path);
    imageFileInfo(p.c_str(), &info, 0);
    return info;
}

} // namespace pvtest
