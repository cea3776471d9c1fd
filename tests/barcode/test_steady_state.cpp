// Reading rows allocates nothing once the context's buffers have grown: the row is read in
// place and every buffer of the row keeps its capacity for the next one.

#include <gtest/gtest.h>
#include <zint.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "BarcodeOptions.h"
#include "SymbologyDecoder.h"
#include "ZintRows.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
} // namespace

// Counting replacements of the global allocation functions; delete frees what new took.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace pv {
namespace {

class TCountingSink final : public TReadSink {
public:
    void Read(int, std::string_view text) override { Chars += text.size(); }
    std::size_t Chars = 0;
};

void ReadRow(TKCodabar& context, const std::vector<std::uint8_t>& row, TReadSink& sink) {
    ReadRowRuns(row, context.Row);
    CloseLastRun(context.Row);
    BuildSequences(context);
    DecodeRowLetters(context, sink);
}

TEST(BarcodeSteadyState, ReadingRowsAgainAllocatesNothing) {
    const std::uint32_t all =
        BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;
    const std::vector<std::vector<std::uint8_t>> rows{
        test::PackRow(test::RenderWidths(BARCODE_CODE128, "REQ-20260412-0042", 3)),
        test::PackRow(test::Mirrored(test::RenderWidths(BARCODE_CODE39, "LAB4711", 2))),
        test::PackRow(test::RenderWidths(BARCODE_C25INTER, "12345678", 4)),
        test::PackRow(test::RenderWidths(BARCODE_CODABAR, "A40156A", 2)),
        std::vector<std::uint8_t>(64, 0xFF),
    };
    TKCodabar context;
    SetSymbologyOptions(context, all);
    context.MinDigits = 1;
    context.MaxDigits = 40;
    TCountingSink sink;
    for (const auto& row : rows)
        ReadRow(context, row, sink); // the buffers grow
    const std::size_t warmed = sink.Chars;

    gAllocations = 0;
    gCounting = true;
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& row : rows)
            ReadRow(context, row, sink);
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(sink.Chars, 4 * warmed) << "the same texts were read on every pass";
}

} // namespace
} // namespace pv
