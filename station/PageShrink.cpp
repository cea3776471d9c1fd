/*
 * Reduces a one-bit page to a grey picture by averaging blocks of pixels. Each page column and
 * each page row is given to one output column and row by integer proportion. Ink bits are counted
 * per output column over the page rows that share an output row. When the output row changes, the
 * finished block becomes grey and the counts start again. Only bytes that hold ink reach the
 * per-bit loop.
 */
#include "PageShrink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pv {

QImage ShrinkMonoToGrey(const QImage& page, QSize size) {
    if (page.isNull()) return {};
    const QImage mono =
        page.format() == QImage::Format_Mono ? page : page.convertToFormat(QImage::Format_Mono);
    const int width = mono.width();
    const int height = mono.height();
    // Only reduction is done: a side larger than the page's is cut to the page's, and a zero or
    // negative side becomes 1. So outWidth and outHeight are never 0, and the divisions below stay
    // defined.
    size = size.boundedTo(mono.size()).expandedTo(QSize(1, 1));
    const int outWidth = size.width();
    const int outHeight = size.height();
    // Which bit value is ink: the darker entry of the colour table.
    const bool inkIsOne = mono.colorCount() >= 2 ? qGray(mono.color(1)) < qGray(mono.color(0)) : true;

    std::vector<int> column(static_cast<std::size_t>(width));
    std::vector<std::uint32_t> columnWidth(static_cast<std::size_t>(outWidth), 0);
    for (int x = 0; x < width; ++x) {
        // Integer proportion: with width 10 and outWidth 3, page columns 0-3 go to 0, 4-6 to 1 and
        // 7-9 to 2, so columnWidth holds 4, 3, 3. Since outWidth never exceeds width, every output
        // column gets at least one page column.
        column[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * outWidth / width);
        ++columnWidth[static_cast<std::size_t>(column[static_cast<std::size_t>(x)])];
    }
    const int fullBytes = width / 8;
    const int tailBits = width % 8;
    // Keeps the leftmost tailBits bits of the last byte. With width 13, tailBits is 5 and 0xFF00
    // >> 5 truncated to 8 bits is 0xF8, so the padding bits past the page edge are never counted.
    const auto tailMask = static_cast<std::uint8_t>(0xFF00u >> tailBits);

    std::vector<std::uint32_t> ink(static_cast<std::size_t>(outWidth), 0);
    QImage out(outWidth, outHeight, QImage::Format_Grayscale8);
    // Page row y belongs to screen row y * outHeight / height, as columns do.
    int outY = 0;
    std::uint32_t rows = 0;
    // Writes row outY: 255 minus the ink share of the block (column width × rows), scaled to 255
    // and rounded to nearest. A 4×3 block with 6 ink pixels gives 255 - (1530 + 6) / 12 = 127. The
    // counts are then cleared for the next block.
    const auto emitRow = [&] {
        uchar* line = out.scanLine(outY);
        for (int x = 0; x < outWidth; ++x) {
            const std::uint32_t area = columnWidth[static_cast<std::size_t>(x)] * rows;
            line[x] = static_cast<uchar>(255u - (ink[static_cast<std::size_t>(x)] * 255u + area / 2) / area);
        }
        std::fill(ink.begin(), ink.end(), 0u);
        rows = 0;
    };
    const auto add = [&](int byteIndex, std::uint8_t bits) {
        const int x0 = byteIndex * 8;
        // Walks from bit 7, the leftmost pixel, shifting left each step, and stops once no ink bit
        // is left. A byte with ink only at its left end takes few steps.
        for (int bit = 0; bits != 0; ++bit, bits = static_cast<std::uint8_t>(bits << 1))
            if (bits & 0x80u) ++ink[static_cast<std::size_t>(column[static_cast<std::size_t>(x0 + bit)])];
    };
    for (int y = 0; y < height; ++y) {
        // Rows map by the same proportion as columns. Because outHeight is at most height, target
        // moves on by at most 1 per page row, so no output row is skipped; the block gathered so
        // far is written before it moves.
        const int target = static_cast<int>(static_cast<long long>(y) * outHeight / height);
        if (target != outY) {
            emitRow();
            outY = target;
        }
        ++rows;
        const uchar* row = mono.constScanLine(y);
        for (int b = 0; b < fullBytes; ++b) {
            // Inverting when ink is stored as 0 makes a set bit mean ink in either colour table;
            // all-white bytes are skipped.
            const auto bits = static_cast<std::uint8_t>(inkIsOne ? row[b] : ~row[b]);
            if (bits != 0) add(b, bits);
        }
        if (tailBits != 0) {
            const auto bits =
                static_cast<std::uint8_t>((inkIsOne ? row[fullBytes] : ~row[fullBytes]) & tailMask);
            if (bits != 0) add(fullBytes, bits);
        }
    }
    // The last block is written after the loop; by then outY is outHeight - 1.
    emitRow();
    return out;
}

} // namespace pv
