// Stretches, candidates and their start checks, and the letters handed to the decoders.

#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BarcodeOptions.h"
#include "SequenceBuilder.h"
#include "ZintRows.h"

namespace pv {
namespace {

constexpr std::uint32_t kAllSymbologies =
    BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;

TEST(BarcodeStartCheck, Table) {
    struct Case {
        int Slot;
        const char* Digits;
        int Answer;
    };
    const Case cases[] = {
        {kSlotCode128, "21121", 0},
        {kSlotCode128, "211214", 1},
        {kSlotCode128, "211412", 1},
        {kSlotCode128, "211232", 1},
        {kSlotCode128, "2111332", 1}, // the stop read backwards
        {kSlotCode128, "1111332", 1},
        {kSlotCode128, "3211214", -1},
        // A start that would begin on a space (an even position) is no start.
        {kSlotCode128, "1211214", -1},
        {kSlotCode39, "12112121", 0},
        {kSlotCode39, "121121211", 1},
        {kSlotCode39, "112121121", 1},
        {kSlotCode39, "11121121211", 3},
        {kSlotCode39, "1121121211", -1}, // on a space
        {kSlotCodabar, "1122121", 1},
        {kSlotCodabar, "1212112", 1},
        {kSlotCodabar, "1112122", 1},
        {kSlotCodabar, "1112221", 1},
        {kSlotCodabar, "1212211", 1},
        {kSlotCodabar, "112212", 0},
        {kSlotCodabar, "2222222", -1},
        // Code 2 of 5 is decided at 14 digits: start or reversed stop, then one valid pair.
        {kSlotCode25, "1111211211112", 0},
        {kSlotCode25, "11112112111122", 1},
        {kSlotCode25, "11221121111222", 1},
        {kSlotCode25, "11112112111222", -1}, // five wide
        {kSlotCode25, "12112112111122", -1},
        {kSlotCode128 - 1, "211214", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartCheck(c.Slot, c.Digits), c.Answer) << c.Slot << " " << c.Digits;
}

// A candidate grows one digit at a time and is checked after each: the check of the grown
// text gives the answer of the full search, for every digit text up to a decision, and a
// text shorter than the slot's first decision length is always undecided.
TEST(BarcodeStartCheck, AppendedAgreesWithFullSearch) {
    struct Slot {
        int Number;
        int Digits; // width classes the slot is read with
    };
    for (const Slot slot :
         {Slot{kSlotCode128, 4}, Slot{kSlotCode25, 2}, Slot{kSlotCode39, 2}, Slot{kSlotCodabar, 2}}) {
        int decided = 0;
        // Depth-first over every digit text whose prefixes were all undecided.
        std::vector<std::string> pending{""};
        while (!pending.empty()) {
            const std::string base = pending.back();
            pending.pop_back();
            for (int d = 1; d <= slot.Digits; ++d) {
                const std::string digits = base + static_cast<char>('0' + d);
                const int full = StartCheck(slot.Number, digits);
                ASSERT_EQ(StartCheckAppended(slot.Number, digits), full) << slot.Number << " " << digits;
                if (digits.size() < FirstDecisionLength(slot.Number)) {
                    ASSERT_EQ(full, 0) << slot.Number << " " << digits;
                }
                if (full == 0)
                    pending.push_back(digits);
                else
                    ++decided;
            }
        }
        EXPECT_GT(decided, 0) << slot.Number;
    }
}

struct TRow {
    explicit TRow(std::uint32_t options) : Reader(options, 1, 40) {}
    std::vector<std::string> Read(const std::vector<int>& widths) {
        return Reader.Read(test::PackRow(widths));
    }
    const TRowLetters& Letters() { return Reader.Context().Letters; }
    test::TRowReader Reader;
};

TEST(BarcodeSequences, BackgroundRowGivesOneRunAndNoCandidates) {
    TRow row(kAllSymbologies);
    EXPECT_TRUE(row.Reader.Read(std::vector<std::uint8_t>(40, 0xFF)).empty());
    EXPECT_EQ(row.Reader.Context().Row.Runs.size(), 1u);
    for (const std::string& letters : row.Letters().Forward)
        EXPECT_EQ(letters, "");
}

TEST(BarcodeSequences, StretchWithBarsOfOneWidthIsSkipped) {
    std::vector<int> widths{40};
    for (int i = 0; i < 30; ++i) {
        widths.push_back(3);
        widths.push_back(i % 3 == 0 ? 9 : 3);
    }
    widths.push_back(40);
    TRow row(kAllSymbologies);
    row.Reader.Context().Diagnostics = true;
    EXPECT_TRUE(row.Read(widths).empty());
    for (const std::string& letters : row.Letters().Forward)
        EXPECT_EQ(letters, "");
    EXPECT_EQ(row.Reader.Context().Stats.GetStatsText(), "");
}

TEST(BarcodeSequences, CandidatesRestartOneBarLaterUntilTheStartBegins) {
    // Bars and spaces of the symbol's own widths before the symbol, and a space of four narrow
    // bars (a quiet zone for the start's first bar) between them and the start: no break
    // tells where the symbol begins.
    const std::vector<int> junk{3, 6, 6, 3, 3, 3, 6, 12};
    for (const std::uint32_t options : {BarcodeOption::Code39, kAllSymbologies}) {
        std::vector<int> widths = test::RenderWidths(BARCODE_CODE39, "PV42", 3);
        widths.insert(widths.begin() + 1, junk.begin(), junk.end());
        TRow forward(options);
        EXPECT_EQ(forward.Read(widths), std::vector<std::string>{"PV42"}) << std::hex << options;
        TRow backward(options);
        EXPECT_EQ(backward.Read(test::Mirrored(widths)), std::vector<std::string>{"^PV42"})
            << std::hex << options;
    }
}

TEST(BarcodeSequences, TwoCandidatesInARowAndTheBackwardLettersAreTheirExactReverse) {
    std::vector<int> widths = test::RenderWidths(BARCODE_CODE128, "LEFT-1", 3);
    const std::vector<int> second = test::RenderWidths(BARCODE_CODE128, "RIGHT-2", 3);
    widths.back() += second.front();
    widths.insert(widths.end(), second.begin() + 1, second.end());
    TRow row(kAllSymbologies);
    EXPECT_EQ(row.Read(widths), (std::vector<std::string>{"LEFT-1", "RIGHT-2"}));
    const std::string& forward = row.Letters().Forward[kSlotCode128];
    EXPECT_EQ(std::count(forward.begin(), forward.end(), ' '), 2);
    EXPECT_EQ(forward.back(), ' ');
    EXPECT_EQ(row.Letters().Backward[kSlotCode128], std::string(forward.rbegin(), forward.rend()));
}

TEST(BarcodeSequences, ShortStretchIsNotAnalysedWhereverItLies) {
    // The stretch is counted from its own break: four runs after a break far into the row
    // are not enough to learn widths from, a symbol right at the row start is.
    std::vector<int> widths = test::RenderWidths(BARCODE_CODE39, "AB", 2);
    widths.back() = 60;
    for (const int w : {3, 5, 5, 3})
        widths.push_back(w);
    widths.push_back(60);
    TRow row(BarcodeOption::Code39);
    row.Reader.Context().Diagnostics = true;
    EXPECT_EQ(row.Read(widths), std::vector<std::string>{"AB"});
    EXPECT_EQ(row.Reader.Context().Stats.GetStatsText(),
              "1n BAR  : 2-2   2n BAR  : 4-4   ;1n SPACE: 2-2   2n SPACE: 4-4   ;");
}

TEST(BarcodeSequences, OnlyEnabledSlotsGetLetters) {
    const std::vector<int> widths = test::RenderWidths(BARCODE_CODE128, "OPTIONS", 2);
    TRow row(BarcodeOption::Code39 | BarcodeOption::Codabar);
    EXPECT_TRUE(row.Read(widths).empty());
    EXPECT_EQ(row.Letters().Forward[kSlotCode128], "");
    TRow all(kAllSymbologies);
    EXPECT_EQ(all.Read(widths), std::vector<std::string>{"OPTIONS"});
}

} // namespace
} // namespace pv
