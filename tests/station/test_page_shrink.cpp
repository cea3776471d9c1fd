// Shrinking black-and-white pages for the screen: every grey pixel is the share of ink in
// the block of page pixels it covers, whatever the colour table says ink is, with the row
// padding bits ignored.
#include "PageShrink.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The block partition the view uses: page column x belongs to screen column x * out / width.
QImage ReferenceShrink(const QImage& mono, QSize size, bool inkIsOne) {
    QImage out(size, QImage::Format_Grayscale8);
    std::vector<long> ink(static_cast<size_t>(size.width() * size.height()), 0);
    std::vector<long> area(ink.size(), 0);
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x) {
            const size_t i = static_cast<size_t>(y * size.height() / mono.height() * size.width() +
                                                 x * size.width() / mono.width());
            ++area[i];
            if ((mono.pixelIndex(x, y) == 1) == inkIsOne) ++ink[i];
        }
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const size_t i = static_cast<size_t>(y * size.width() + x);
            out.scanLine(y)[x] = static_cast<uchar>(255 - (ink[i] * 255 + area[i] / 2) / area[i]);
        }
    return out;
}

QImage RandomMono(QSize size, bool inkIsOne, unsigned seed) {
    QImage mono(size, QImage::Format_Mono);
    if (inkIsOne)
        mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    else
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    std::mt19937 random(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            mono.setPixel(x, y, random() % 5 == 0 ? 1u : 0u);
    return mono;
}

TEST(ShrinkMonoToGrey, EveryGreyIsTheInkShareOfItsBlock) {
    struct Case {
        QSize page, screen;
    };
    const std::vector<Case> cases = {
        {{64, 48}, {16, 12}}, // whole bytes, even blocks
        {{37, 29}, {10, 7}},  // a part byte at the row end, uneven blocks
        {{300, 200}, {97, 71}}, {{9, 9}, {9, 9}}, {{41, 3}, {1, 1}},
    };
    for (const bool inkIsOne : {false, true})
        for (const Case& c : cases) {
            const QImage page = RandomMono(c.page, inkIsOne, static_cast<unsigned>(c.page.width()));
            const QImage shrunk = pv::ShrinkMonoToGrey(page, c.screen);
            ASSERT_EQ(shrunk.format(), QImage::Format_Grayscale8);
            EXPECT_EQ(shrunk, ReferenceShrink(page, c.screen, inkIsOne))
                << c.page.width() << "x" << c.page.height() << " ink=" << inkIsOne;
        }
}

TEST(ShrinkMonoToGrey, PaddingBitsAndOddRequestsChangeNothing) {
    QImage page = RandomMono({37, 20}, false, 7);
    const QImage clean = pv::ShrinkMonoToGrey(page, {12, 5});
    // The three bits after column 36 in each row's last byte are not the page's.
    for (int y = 0; y < page.height(); ++y)
        page.scanLine(y)[4] &= 0xF8; // 0 = ink in this table
    EXPECT_EQ(pv::ShrinkMonoToGrey(page, {12, 5}), clean);
    // Larger than the page gives the page's own size; empty gives one pixel; no page, nothing.
    EXPECT_EQ(pv::ShrinkMonoToGrey(page, {100, 100}).size(), page.size());
    EXPECT_EQ(pv::ShrinkMonoToGrey(page, {0, 0}).size(), QSize(1, 1));
    EXPECT_TRUE(pv::ShrinkMonoToGrey(QImage(), {10, 10}).isNull());
    // A page in another format is taken as its black-and-white picture.
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(0);
    EXPECT_EQ(pv::ShrinkMonoToGrey(grey, {2, 2}).pixelColor(1, 1), QColor(Qt::black));
}

} // namespace
