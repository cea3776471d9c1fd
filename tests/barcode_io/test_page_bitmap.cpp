// The engine's page layout: bottom-up rows, 0 = ink, bit 7 leftmost, rows padded to 32 bits
// with background.
#include "PageBitmap.h"

#include <gtest/gtest.h>

namespace {

// The expected stride is the width rounded up to whole 32-bit words, times 4 bytes. For example,
// 33 pixels need 2 words (8 bytes), 1654 need 52 words (208 bytes) and 2480 need 78 words (312
// bytes); width 0 needs none.
TEST(PageBitmap, StrideIsRowPaddedTo32Bits) {
    const struct {
        int width;
        std::size_t stride;
    } cases[] = {{0, 0}, {1, 4}, {32, 4}, {33, 8}, {64, 8}, {1654, 208}, {2480, 312}};
    for (const auto& c : cases)
        EXPECT_EQ(pv::PageStride(c.width), c.stride) << "width " << c.width;
}

// With width 40 the stride is 8 bytes. Pixel (0,0) clears bit 7 of byte 0, giving 0x7F. Pixel 39
// falls in byte 39/8 = 4 at bit 7 - 39%8 = 0, giving 0xFE. The untouched middle row stays all
// background, 0xFF.
TEST(PageBitmap, TopLeftPixelIsBit7OfTheLastStoredRow) {
    pv::PageBuffer page(40, 3);
    page.setInk(0, 0, true);  // top left of the paper
    page.setInk(39, 2, true); // bottom right of the paper
    const pv::PageBitmap view = page.view();
    ASSERT_EQ(view.stride, 8u);
    EXPECT_EQ(view.storageRow(2)[0], 0x7F) << "top paper row is stored last";
    EXPECT_EQ(view.storageRow(0)[4], 0xFE) << "pixel 39 is bit 0 of byte 4 of the first stored row";
    EXPECT_EQ(view.storageRow(1)[0], 0xFF);
    EXPECT_TRUE(view.isInk(0, 0));
    EXPECT_TRUE(view.isInk(39, 2));
    EXPECT_FALSE(view.isInk(1, 0));
}

// With width 37 the stride is 8. Pixels 32..36 are bits 7..3 of byte 4, so only bits 2..0 turn to
// 1 (0x07), and bytes 5..7 are wholly padding.
TEST(PageBitmap, ClearPaddingSetsOnlyTheBitsBeyondTheWidth) {
    pv::PageBuffer page(37, 2);
    for (int r = 0; r < 2; ++r)
        for (std::size_t b = 0; b < page.stride(); ++b)
            page.storageRow(r)[b] = 0x00; // ink everywhere, padding included
    page.clearPadding();
    for (int r = 0; r < 2; ++r) {
        const std::uint8_t* row = page.storageRow(r);
        EXPECT_EQ(row[3], 0x00);
        EXPECT_EQ(row[4], 0x07) << "pixels 32..36 stay ink, bits for 37..39 become background";
        EXPECT_EQ(row[5], 0xFF);
        EXPECT_EQ(row[7], 0xFF);
    }
}

// A zero width, a negative height or a default-constructed buffer each give a view with no bits.
TEST(PageBitmap, EmptyPagesHaveNoBits) {
    EXPECT_TRUE(pv::PageBuffer().view().empty());
    EXPECT_TRUE(pv::PageBuffer(0, 10).view().empty());
    EXPECT_TRUE(pv::PageBuffer(10, -1).view().empty());
    EXPECT_FALSE(pv::PageBuffer(1, 1).view().empty());
}

} // namespace
