// The shortcut layers of the candidate search (the width-digit cache, the stretch's digit
// strings, the one-look skip and the appended start check) only save work. Each row here is
// read twice, by a context with every shortcut and by one on the plain path, and everything
// the row leaves behind must be the same: letters, statistics, decoding attempts and reads.

#include <gtest/gtest.h>
#include <zint.h>

#include <array>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BarcodeOptions.h"
#include "ZintRows.h"

namespace pv::test {
namespace {

constexpr std::uint32_t kAllSymbologies =
    BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;

// Everything one row leaves in a context and hands to its receiver.
struct TRowOutcome {
    TRowLetters Letters;
    std::string StatsText;
    std::array<TWidthClass, 8> Classes{}; // bar classes 1-4, then space classes 1-4
    std::vector<std::string> Events;      // attempts ("?" slot, last error) and reads ("=" slot, text)
    std::int32_t StartsFound = 0, StopsFound = 0, DecodesDone = 0;

    bool operator==(const TRowOutcome& other) const {
        const auto sameClass = [](const TWidthClass& a, const TWidthClass& b) {
            return a.Low == b.Low && a.High == b.High && a.HasMode == b.HasMode && a.Mode == b.Mode;
        };
        for (std::size_t i = 0; i < Classes.size(); ++i)
            if (!sameClass(Classes[i], other.Classes[i])) return false;
        return Letters.Forward == other.Letters.Forward && Letters.Backward == other.Letters.Backward &&
               StatsText == other.StatsText && Events == other.Events && StartsFound == other.StartsFound &&
               StopsFound == other.StopsFound && DecodesDone == other.DecodesDone;
    }
};

std::ostream& operator<<(std::ostream& os, const TRowOutcome& o) {
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (!o.Letters.Forward[static_cast<std::size_t>(slot)].empty())
            os << "\n  slot " << slot << ": " << o.Letters.Forward[static_cast<std::size_t>(slot)];
    os << "\n  stats: " << o.StatsText << "\n  counts: " << o.StartsFound << ' ' << o.StopsFound << ' '
       << o.DecodesDone;
    for (const std::string& e : o.Events)
        os << "\n  " << e;
    return os;
}

// A context that reads rows on a given path and keeps what each row left behind. One context
// reads every row of a test, as the page search does, so state carried from row to row or from
// stretch to stretch is compared as well.
class TPathReader final : public TReadSink {
public:
    TPathReader(std::uint32_t options, const TSequenceShortcuts& shortcuts) {
        SetSymbologyOptions(context_, options);
        context_.MinDigits = 1;
        context_.MaxDigits = 40;
        context_.Diagnostics = true;
        context_.Sequences.SetShortcuts(shortcuts);
    }

    TRowOutcome Read(const std::vector<std::uint8_t>& row) {
        outcome_ = TRowOutcome{};
        context_.StartsFound = context_.StopsFound = context_.DecodesDone = 0;
        ReadRowRuns(row, context_.Row);
        CloseLastRun(context_.Row);
        BuildSequences(context_);
        outcome_.Letters = context_.Letters;
        outcome_.StatsText = context_.Stats.GetStatsText();
        for (int i = 1; i <= 4; ++i) {
            outcome_.Classes[static_cast<std::size_t>(i - 1)] = context_.Stats.BarClass(i);
            outcome_.Classes[static_cast<std::size_t>(i + 3)] = context_.Stats.SpaceClass(i);
        }
        DecodeRowLetters(context_, *this);
        outcome_.StartsFound = context_.StartsFound;
        outcome_.StopsFound = context_.StopsFound;
        outcome_.DecodesDone = context_.DecodesDone;
        return outcome_;
    }

    void Read(int slot, std::string_view text) override {
        outcome_.Events.push_back("=" + std::to_string(slot) + " " + std::string(text));
    }
    void Attempt(int slot, std::string_view lastError) override {
        outcome_.Events.push_back("?" + std::to_string(slot) + " " + std::string(lastError));
    }

private:
    TKCodabar context_;
    TRowOutcome outcome_;
};

// The paths compared with the plain one: every shortcut, and each layer alone left out (the
// stretch's digit strings only matter while the one-look skip uses them).
std::vector<std::pair<std::string, TSequenceShortcuts>> ShortcutPaths() {
    TSequenceShortcuts noCache, noStretch, noSkip, noAppended;
    noCache.WidthDigitCache = false;
    noStretch.StretchDigits = false;
    noSkip.OneLookSkip = false;
    noAppended.AppendedStartCheck = false;
    return {{"every shortcut", TSequenceShortcuts{}},
            {"without the width-digit cache", noCache},
            {"without the stretch's digits", noStretch},
            {"without the one-look skip", noSkip},
            {"without the appended start check", noAppended}};
}

// Reads the rows on every shortcut path and on the plain path, row after row, and compares.
// Returns how many rows read at least one text (so that a test can show it reached the
// decoders, not only the letters).
int ExpectSameOnEveryPath(std::uint32_t options, const std::vector<std::vector<std::uint8_t>>& rows) {
    TPathReader plain(options, TSequenceShortcuts::None());
    std::vector<TRowOutcome> expected;
    expected.reserve(rows.size());
    int rowsWithReads = 0;
    for (const auto& row : rows) {
        expected.push_back(plain.Read(row));
        for (const std::string& e : expected.back().Events)
            if (e.front() == '=') {
                ++rowsWithReads;
                break;
            }
    }
    for (const auto& [name, shortcuts] : ShortcutPaths()) {
        TPathReader reader(options, shortcuts);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TRowOutcome got = reader.Read(rows[i]);
            if (!(got == expected[i])) {
                ADD_FAILURE() << name << ", options " << std::hex << options << std::dec << ", row " << i
                              << "\nplain path:" << expected[i] << "\nshortcut path:" << got;
                return rowsWithReads; // one difference tells enough
            }
        }
    }
    return rowsWithReads;
}

// --- rows made of random widths ---

// Runs of a stretch in the rhythm of a two-width symbology: narrow and wide elements.
void AppendTwoWidthStretch(std::vector<int>& widths, std::mt19937& random) {
    const int narrow = std::uniform_int_distribution<int>(1, 4)(random);
    const int wide = narrow * 2 + std::uniform_int_distribution<int>(0, narrow + 1)(random);
    const int count = std::uniform_int_distribution<int>(4, 80)(random);
    std::bernoulli_distribution wideOne(0.35);
    for (int i = 0; i < count; ++i)
        widths.push_back(wideOne(random) ? wide : narrow);
}

// Runs of a stretch in the rhythm of Code 128: one to four modules.
void AppendModuleStretch(std::vector<int>& widths, std::mt19937& random) {
    const int module = std::uniform_int_distribution<int>(1, 4)(random);
    const int count = std::uniform_int_distribution<int>(4, 80)(random);
    std::uniform_int_distribution<int> modules(1, 4);
    for (int i = 0; i < count; ++i)
        widths.push_back(module * modules(random));
}

// Text, noise and gaps: widths with no rhythm.
void AppendNoise(std::vector<int>& widths, std::mt19937& random) {
    const int count = std::uniform_int_distribution<int>(1, 30)(random);
    std::uniform_int_distribution<int> width(1, 70);
    for (int i = 0; i < count; ++i)
        widths.push_back(width(random));
}

// A real symbol, forward or turned, maybe jittered or spread.
void AppendSymbol(std::vector<int>& widths, std::mt19937& random) {
    static const struct {
        int Symbology;
        const char* Alphabet;
    } kinds[] = {{BARCODE_CODE128, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-:=abcxyz"},
                 {BARCODE_CODE39, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-. $/+%"},
                 {BARCODE_C25INTER, "0123456789"},
                 {BARCODE_CODABAR, "0123456789-$:/.+"}};
    const auto& kind = kinds[std::uniform_int_distribution<std::size_t>(0, std::size(kinds) - 1)(random)];
    const std::string alphabet = kind.Alphabet;
    std::string text;
    const int length = std::uniform_int_distribution<int>(2, 12)(random);
    for (int i = 0; i < length; ++i)
        text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    if (kind.Symbology == BARCODE_CODABAR) text = "A" + text + "B";
    std::vector<int> symbol =
        RenderWidths(kind.Symbology, text, std::uniform_int_distribution<int>(1, 5)(random),
                     std::uniform_int_distribution<int>(0, 1)(random));
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0:
        symbol = Mirrored(std::move(symbol));
        break;
    case 1:
        symbol = Jittered(std::move(symbol), random);
        break;
    case 2:
        symbol = Spread(std::move(symbol), std::uniform_int_distribution<int>(0, 1)(random) ? 1 : -1);
        break;
    default:
        break;
    }
    // The symbol's runs start with a space (its quiet zone); keep the alternation.
    if (widths.size() % 2 == 1) widths.push_back(std::uniform_int_distribution<int>(1, 40)(random));
    widths.insert(widths.end(), symbol.begin(), symbol.end());
}

std::vector<std::uint8_t> RandomRow(std::mt19937& random) {
    std::vector<int> widths{std::uniform_int_distribution<int>(1, 60)(random)};
    const int parts = std::uniform_int_distribution<int>(1, 6)(random);
    for (int p = 0; p < parts; ++p) {
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
            AppendTwoWidthStretch(widths, random);
            break;
        case 1:
            AppendModuleStretch(widths, random);
            break;
        case 2:
            AppendNoise(widths, random);
            break;
        default:
            AppendSymbol(widths, random);
            break;
        }
    }
    return PackRow(widths);
}

std::uint32_t RandomOptions(std::mt19937& random) {
    static constexpr std::uint32_t kOthers[] = {
        BarcodeOption::Code25CheckDigit, BarcodeOption::Code39CheckDigit, BarcodeOption::CodabarCheckDigit,
        BarcodeOption::Code25DropLeadingZero, BarcodeOption::PunctuationNotValid};
    std::uint32_t options = 0;
    while ((options & kAllSymbologies) == 0)
        for (const std::uint32_t bit :
             {BarcodeOption::Code128, BarcodeOption::Code25, BarcodeOption::Code39, BarcodeOption::Codabar})
            if (std::bernoulli_distribution(0.6)(random)) options |= bit;
    for (const std::uint32_t bit : kOthers)
        if (std::bernoulli_distribution(0.2)(random)) options |= bit;
    return options;
}

TEST(BarcodeShortcuts, RandomRowsGiveTheSameOnThePlainPath) {
    std::mt19937 random(20261213);
    int rowsWithReads = 0;
    for (int batch = 0; batch < 60; ++batch) {
        const std::uint32_t options = batch == 0 ? kAllSymbologies : RandomOptions(random);
        std::vector<std::vector<std::uint8_t>> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back(RandomRow(random));
        rowsWithReads += ExpectSameOnEveryPath(options, rows);
        if (HasFailure()) return;
    }
    EXPECT_GT(rowsWithReads, 100) << "the random rows hold readable symbols, so the reads are compared too";
}

// --- rows of real symbols ---

TEST(BarcodeShortcuts, ZintRowsGiveTheSameOnThePlainPath) {
    const struct {
        int Symbology;
        std::string Text;
        int Option2;
    } symbols[] = {
        {BARCODE_CODE128, "REQ-20260412-0042", 0}, {BARCODE_CODE128, "12345678", 0},
        {BARCODE_CODE128, "Hello World", 0},       {BARCODE_CODE39, "LAB4711", 1},
        {BARCODE_CODE39, "PV-12.5 $/+%Z", 0},      {BARCODE_C25INTER, "0987654321", 0},
        {BARCODE_C25INTER, "1234567", 1},          {BARCODE_CODABAR, "A40156A", 0},
        {BARCODE_CODABAR, "D12:34/5.6+7$8-9D", 0},
    };
    std::mt19937 random(4711);
    std::vector<std::vector<std::uint8_t>> rows;
    for (const auto& s : symbols)
        for (int module = 1; module <= 6; ++module) {
            const std::vector<int> widths = RenderWidths(s.Symbology, s.Text, module, s.Option2);
            rows.push_back(PackRow(widths));
            rows.push_back(PackRow(Mirrored(widths)));
            rows.push_back(PackRow(Spread(widths, 1)));
            rows.push_back(PackRow(Spread(widths, -1)));
            for (int j = 0; j < 4; ++j)
                rows.push_back(PackRow(Jittered(widths, random)));
        }
    // Two symbols on one row, and one after text-like noise.
    // (A symbol's runs begin and end with its quiet zone, a space.)
    std::vector<int> two = RenderWidths(BARCODE_CODE39, "AB12", 2);
    const std::vector<int> second = RenderWidths(BARCODE_C25INTER, "246810", 3);
    two.back() += second.front();
    two.insert(two.end(), second.begin() + 1, second.end());
    rows.push_back(PackRow(two));
    std::vector<int> noisy{30, 2, 5, 1, 7, 3, 3, 9, 1, 14};
    const std::vector<int> codabar = RenderWidths(BARCODE_CODABAR, "B2024B", 2);
    noisy.insert(noisy.end(), codabar.begin(), codabar.end());
    rows.push_back(PackRow(noisy));

    int rowsWithReads = 0;
    for (const std::uint32_t options :
         {kAllSymbologies, BarcodeOption::Code128, BarcodeOption::Code25 | BarcodeOption::Code39,
          BarcodeOption::Codabar | BarcodeOption::CodabarCheckDigit,
          kAllSymbologies | BarcodeOption::Code25CheckDigit | BarcodeOption::Code39CheckDigit})
        rowsWithReads += ExpectSameOnEveryPath(options, rows);
    EXPECT_GT(rowsWithReads, static_cast<int>(rows.size())) << "most rows read under several option words";
}

} // namespace
} // namespace pv::test
