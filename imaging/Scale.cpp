// Area-averaging scaler.
//
// Along one axis, source pixel i covers [i*D, (i+1)*D) and destination pixel j
// covers [j*S, (j+1)*S) in common units (S source length, D destination length).
// A source pixel contributes to a destination pixel in proportion to their
// overlap, so every output pixel is the exact mean of the area it covers, both
// when shrinking and when enlarging. All sums are integers; the one division per
// output pixel rounds to nearest.

#include "Operations.h"

#include <algorithm>
#include <cstring>

namespace pv::imaging {
namespace {

// Per source pixel, the destination pixels it touches and the overlaps (CSR).
struct AxisTable {
    std::vector<uint32_t> first; // S + 1 offsets into dest/overlap
    std::vector<int32_t> dest;
    std::vector<uint32_t> overlap;
};

AxisTable MakeAxis(int32_t source, int32_t destination) {
    AxisTable t;
    t.first.reserve(static_cast<size_t>(source) + 1);
    const auto S = static_cast<int64_t>(source), D = static_cast<int64_t>(destination);
    for (int64_t i = 0; i < S; ++i) {
        t.first.push_back(static_cast<uint32_t>(t.dest.size()));
        const int64_t begin = i * D, end = (i + 1) * D;
        for (int64_t j = begin / S; j < D && j * S < end; ++j) {
            const int64_t o = std::min(end, (j + 1) * S) - std::max(begin, j * S);
            if (o > 0) {
                t.dest.push_back(static_cast<int32_t>(j));
                t.overlap.push_back(static_cast<uint32_t>(o));
            }
        }
    }
    t.first.push_back(static_cast<uint32_t>(t.dest.size()));
    return t;
}

bool AllWhite(const uint8_t* row, size_t bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        if (word) return false;
    }
    for (; i < bytes; ++i)
        if (row[i]) return false;
    return true;
}

// Vertical accumulation: a ring of destination rows in progress.
class RowAccumulator {
public:
    RowAccumulator(const Image& source, Image& out, size_t channels)
        : out_(out), width_(static_cast<size_t>(out.width) * channels), S_(source.height), D_(out.height),
          vertical_(MakeAxis(source.height, out.height)),
          ring_(static_cast<size_t>(std::min((D_ + S_ - 1) / S_ + 2, D_ + 1))),
          sums_(CheckedSize(ring_, width_), 0),
          divisor_(static_cast<uint64_t>(source.width) * static_cast<uint64_t>(source.height)) {}

    // Adds one horizontally reduced source row, columns [from, to) non-zero.
    void Add(int32_t k, const uint32_t* row, size_t from, size_t to) {
        for (uint32_t e = vertical_.first[static_cast<size_t>(k)];
             e < vertical_.first[static_cast<size_t>(k) + 1]; ++e) {
            uint64_t* acc = Slot(vertical_.dest[e]);
            const uint64_t o = vertical_.overlap[e];
            for (size_t c = from; c < to; ++c)
                acc[c] += row[c] * o;
        }
    }

    // Emits every destination row that ends with source row k.
    template <typename Emit> void Finish(int32_t k, Emit emit) {
        while (next_ < D_ && (next_ + 1) * S_ <= (static_cast<int64_t>(k) + 1) * D_) {
            uint64_t* acc = Slot(static_cast<int32_t>(next_));
            emit(out_.Row(static_cast<int32_t>(next_)), acc, divisor_);
            std::fill(acc, acc + width_, 0);
            ++next_;
        }
    }

    size_t Width() const { return width_; }

private:
    static size_t CheckedSize(size_t rows, size_t width) {
        if (static_cast<int64_t>(rows * width * sizeof(uint64_t)) > kMaxDecodedBytes) Fail(PvErrTooLarge);
        return rows * width;
    }
    uint64_t* Slot(int32_t l) { return sums_.data() + (static_cast<size_t>(l) % ring_) * width_; }

    Image& out_;
    size_t width_;
    int64_t S_, D_;
    AxisTable vertical_;
    size_t ring_;
    std::vector<uint64_t> sums_;
    uint64_t divisor_;
    int64_t next_ = 0;
};

// Shrinking along a bilevel row: per destination pixel, the source pixels lying
// wholly inside it (counted with popcount) and at most one partial pixel at
// each end.
struct ShrinkSpan {
    uint32_t fullFrom = 0, fullCount = 0;
    int32_t leftPixel = -1, rightPixel = -1;
    uint32_t leftOverlap = 0, rightOverlap = 0;
};

std::vector<ShrinkSpan> MakeShrinkSpans(int32_t source, int32_t destination) {
    const auto S = static_cast<int64_t>(source), D = static_cast<int64_t>(destination);
    std::vector<ShrinkSpan> spans(static_cast<size_t>(destination));
    for (int64_t j = 0; j < D; ++j) {
        const int64_t begin = j * S, end = (j + 1) * S;
        int64_t first = begin / D;            // first source pixel touching j
        int64_t last = (end + D - 1) / D - 1; // last source pixel touching j
        ShrinkSpan& span = spans[static_cast<size_t>(j)];
        if (first * D < begin) {
            span.leftPixel = static_cast<int32_t>(first);
            span.leftOverlap = static_cast<uint32_t>((first + 1) * D - begin);
            ++first;
        }
        if ((last + 1) * D > end && last >= first) {
            span.rightPixel = static_cast<int32_t>(last);
            span.rightOverlap = static_cast<uint32_t>(end - last * D);
            --last;
        }
        span.fullFrom = static_cast<uint32_t>(first);
        span.fullCount = static_cast<uint32_t>(std::max<int64_t>(last + 1 - first, 0));
    }
    return spans;
}

// Portable bit count (the baseline x86-64 target has no popcount instruction,
// and the library call costs more than these few operations).
inline uint32_t BitCount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
}

// Ink pixels in [from, from + count) of a row followed by at least 8 zero bytes.
uint32_t CountInk(const uint8_t* row, size_t from, size_t count) {
    uint32_t ink = 0;
    while (count > 0) {
        const size_t take = std::min<size_t>(count, 56);
        uint64_t word;
        std::memcpy(&word, row + (from >> 3), 8);
        word = __builtin_bswap64(word) << (from & 7);
        ink += BitCount(word >> (64 - take));
        from += take;
        count -= take;
    }
    return ink;
}

bool InkAt(const uint8_t* row, int32_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Bilevel to grey: white rows are skipped entirely; in the others only the
// columns between the first and the last ink byte are reduced. The grey value is
// the white share of 255.
void ScaleBilevel(const Image& page, Image& out) {
    RowAccumulator rows(page, out, 1);
    const size_t outWidth = static_cast<size_t>(out.width);
    std::vector<uint32_t> reduced(outWidth, 0);
    const auto emit = [outWidth](uint8_t* dst, const uint64_t* acc, uint64_t divisor) {
        for (size_t j = 0; j < outWidth; ++j)
            dst[j] = static_cast<uint8_t>(255 - (acc[j] * 255 + divisor / 2) / divisor);
    };
    const auto D = static_cast<uint32_t>(out.width);
    const bool shrinking = out.width <= page.width;
    const std::vector<ShrinkSpan> spans =
        shrinking ? MakeShrinkSpans(page.width, out.width) : std::vector<ShrinkSpan>{};
    const AxisTable horizontal = shrinking ? AxisTable{} : MakeAxis(page.width, out.width);
    // First destination column touched by each source pixel (shrinking).
    std::vector<uint32_t> columnOf;
    if (shrinking) {
        columnOf.resize(static_cast<size_t>(page.width));
        for (int32_t x = 0; x < page.width; ++x)
            columnOf[static_cast<size_t>(x)] =
                static_cast<uint32_t>(static_cast<int64_t>(x) * out.width / page.width);
    }
    Bytes padded(page.stride + 8, 0);

    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* src = page.Row(y);
        if (!AllWhite(src, page.stride)) {
            size_t firstByte = 0, lastByte = page.stride - 1;
            while (src[firstByte] == 0)
                ++firstByte;
            while (src[lastByte] == 0)
                --lastByte;
            const auto firstPixel = static_cast<int32_t>(firstByte * 8);
            const auto lastPixel = std::min<int32_t>(static_cast<int32_t>(lastByte * 8 + 7), page.width - 1);
            size_t lo = 0, hi = 0;
            if (shrinking) {
                std::memcpy(padded.data(), src, page.stride);
                lo = columnOf[static_cast<size_t>(firstPixel)];
                hi = std::min<size_t>(outWidth, columnOf[static_cast<size_t>(lastPixel)] + 2);
                for (size_t j = lo; j < hi; ++j) {
                    const ShrinkSpan& s = spans[j];
                    uint32_t area = D * CountInk(padded.data(), s.fullFrom, s.fullCount);
                    if (s.leftPixel >= 0 && InkAt(src, s.leftPixel)) area += s.leftOverlap;
                    if (s.rightPixel >= 0 && InkAt(src, s.rightPixel)) area += s.rightOverlap;
                    reduced[j] = area;
                }
            } else {
                lo = outWidth;
                for (int32_t x = firstPixel; x <= lastPixel; ++x) {
                    if (!InkAt(src, x)) continue;
                    const auto ux = static_cast<size_t>(x);
                    for (uint32_t e = horizontal.first[ux]; e < horizontal.first[ux + 1]; ++e)
                        reduced[static_cast<size_t>(horizontal.dest[e])] += horizontal.overlap[e];
                    lo = std::min(lo, static_cast<size_t>(horizontal.dest[horizontal.first[ux]]));
                    hi = std::max(hi, static_cast<size_t>(horizontal.dest[horizontal.first[ux + 1] - 1]) + 1);
                }
            }
            if (lo < hi) {
                rows.Add(y, reduced.data(), lo, hi);
                std::fill(reduced.begin() + static_cast<std::ptrdiff_t>(lo),
                          reduced.begin() + static_cast<std::ptrdiff_t>(hi), 0);
            }
        }
        rows.Finish(y, emit);
    }
}

// Grey and RGB. Shrinking sums the samples lying wholly inside each output pixel
// and weights only the two partial ones at its ends; enlarging spreads every
// sample over the output pixels it overlaps.
void ScaleSamples(const Image& page, Image& out) {
    const size_t channels = page.kind == PixelKind::Rgb ? 3 : 1;
    const bool shrinking = out.width <= page.width;
    const std::vector<ShrinkSpan> spans =
        shrinking ? MakeShrinkSpans(page.width, out.width) : std::vector<ShrinkSpan>{};
    const AxisTable horizontal = shrinking ? AxisTable{} : MakeAxis(page.width, out.width);
    const auto D = static_cast<uint32_t>(out.width);
    RowAccumulator rows(page, out, channels);
    const size_t width = rows.Width();
    std::vector<uint32_t> reduced(width, 0);
    const auto emit = [width](uint8_t* dst, const uint64_t* acc, uint64_t divisor) {
        for (size_t j = 0; j < width; ++j)
            dst[j] = static_cast<uint8_t>((acc[j] + divisor / 2) / divisor);
    };
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* src = page.Row(y);
        if (shrinking) {
            for (size_t j = 0; j < static_cast<size_t>(out.width); ++j) {
                const ShrinkSpan& span = spans[j];
                for (size_t c = 0; c < channels; ++c) {
                    uint32_t sum = 0;
                    const uint8_t* p = src + static_cast<size_t>(span.fullFrom) * channels + c;
                    for (uint32_t i = 0; i < span.fullCount; ++i, p += channels)
                        sum += *p;
                    uint32_t area = D * sum;
                    if (span.leftPixel >= 0)
                        area += span.leftOverlap * src[static_cast<size_t>(span.leftPixel) * channels + c];
                    if (span.rightPixel >= 0)
                        area += span.rightOverlap * src[static_cast<size_t>(span.rightPixel) * channels + c];
                    reduced[j * channels + c] = area;
                }
            }
        } else {
            std::fill(reduced.begin(), reduced.end(), 0);
            for (size_t x = 0; x < static_cast<size_t>(page.width); ++x) {
                for (uint32_t e = horizontal.first[x]; e < horizontal.first[x + 1]; ++e) {
                    const uint32_t o = horizontal.overlap[e];
                    uint32_t* r = reduced.data() + static_cast<size_t>(horizontal.dest[e]) * channels;
                    for (size_t c = 0; c < channels; ++c)
                        r[c] += src[x * channels + c] * o;
                }
            }
        }
        rows.Add(y, reduced.data(), 0, width);
        rows.Finish(y, emit);
    }
}

} // namespace

int32_t ScaledLength(int32_t length, int32_t percent) {
    const int64_t scaled = (static_cast<int64_t>(length) * percent + 50) / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, 1, kMaxDimension));
}

Image Scale(Image page, int32_t percent) {
    if (percent < 0 || percent > 10000) Fail(PvErrBadScale);
    if (percent == 0 || percent == 100) return page;
    const int32_t width = ScaledLength(page.width, percent);
    const int32_t height = ScaledLength(page.height, percent);
    const PixelKind kind = page.kind == PixelKind::Bilevel ? PixelKind::Grey : page.kind;
    Image out = Image::Blank(width, height, kind);
    out.xDpi = page.xDpi * percent / 100.0;
    out.yDpi = page.yDpi * percent / 100.0;
    if (page.kind == PixelKind::Bilevel)
        ScaleBilevel(page, out);
    else
        ScaleSamples(page, out);
    return out;
}

} // namespace pv::imaging
