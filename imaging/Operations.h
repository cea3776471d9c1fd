#pragma once
// Page operations: crop, turn, scale and depth. Each takes a page and returns a
// new one; invalid arguments throw the matching library error.

#include "Image.h"

namespace pv::imaging {

// Keeps the rectangle [left, right) x [top, bottom) in page pixels. All four 0
// means no crop; a rectangle reaching past the page is cut at its edges; one that
// holds no pixel of the page is PvErrBadCrop.
Image Crop(Image page, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Turns clockwise by degrees, any multiple of 90 (negative turns counter-clockwise);
// other angles are PvErrBadRotation. Resolutions swap with a quarter turn.
Image Rotate(Image page, int32_t degrees);

// Scales to percent of the size (0 and 100: unchanged) by area averaging; every
// output pixel is the exact area-weighted mean of the source pixels it covers. A
// bilevel page becomes grey (the ink coverage), other pages keep their kind. The
// resolution scales with the size.
Image Scale(Image page, int32_t percent);

// Output depth: 0 keeps the page as the operations left it, 2147483647 returns to
// the source's kind, 1 bilevel (threshold at half intensity), 8 grey, 24 RGB.
Image ConvertDepth(Image page, int32_t depth, PixelKind sourceKind);

// Scaled output size for a percent, at least one pixel.
int32_t ScaledLength(int32_t length, int32_t percent);

} // namespace pv::imaging
