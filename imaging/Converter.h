#pragma once
// The conversion pipeline behind the entry points: decode, select pages, crop,
// turn, scale, set the depth, encode.

#include "Codecs.h"

namespace pv::imaging {

// The ten conversion arguments, in their order on every conversion call.
struct ConversionParameters {
    int32_t depth = 0;
    int32_t page = 0;
    int32_t colourCode = 0; // accepted and ignored: pages keep their colours
    int32_t reserved = 0;   // ignored
    int32_t rotation = 0;
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropRight = 0;
    int32_t cropBottom = 0;
    int32_t scale = 0;
};

enum class OutputFormat { Tiff, Png };

// Converts an encoded image. The result holds the page `page`, except for TIFF
// output with depth 2147483647 (the scaling copy), which converts every page.
Bytes Convert(ByteView source, const ConversionParameters& parameters, OutputFormat format);

// Fills the information record from an encoded image (all but ResultCode).
void ReadInformation(ByteView source, TImageFormatInfo& info);

// Checks the arguments before any decoding, so that a bad call fails fast.
void ValidateParameters(const ConversionParameters& parameters);

} // namespace pv::imaging
