// The four decoders on letter strings: starts and stops, translation, check rules, text
// validation, acceptance patterns and output forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BarcodeOptions.h"
#include "BcodeExtra.h"
#include "CodabarDecoder.h"
#include "Code128Decoder.h"
#include "Code25Decoder.h"
#include "Code39Decoder.h"
#include "EngineContext.h"
#include "SymbologyDecoder.h"

namespace pv {
namespace {

// Width digits to element letters, bars first.
std::string ToLetters(std::string_view digits) {
    std::string letters;
    bool bar = true;
    for (const char d : digits) {
        letters += ElementLetter(d - '0', bar);
        bar = !bar;
    }
    return letters;
}

// Builds the letters DecodeCandidate takes: the set letter first, then each value's six width
// digits from kCode128Widths, then the seven elements 2331112 of the stop. Each value must index
// kCode128Widths. Where DecodeRow reads a row, the tests replace the set letter with the start
// symbol's widths.
std::string Code128Candidate(char set, const std::vector<int>& values) {
    std::string letters(1, set);
    for (const int v : values)
        letters += ToLetters(kCode128Widths[static_cast<std::size_t>(v)]);
    return letters + ToLetters("2331112");
}

// The digit bounds are stored as std::uint8_t, so they must lie in 0 to 255; the defaults of 1 and
// 30 leave the length checks out of most tests.
TKCodabar Context(std::uint32_t options, int minDigits = 1, int maxDigits = 30) {
    TKCodabar c;
    SetSymbologyOptions(c, options);
    c.MinDigits = static_cast<std::uint8_t>(minDigits);
    c.MaxDigits = static_cast<std::uint8_t>(maxDigits);
    return c;
}

// Keeps every reported text in the order reported and ignores the int argument, so a test
// comparing Reads checks both how many reads there were and which.
class TCollect final : public TReadSink {
public:
    void Read(int, std::string_view text) override { Reads.emplace_back(text); }
    std::vector<std::string> Reads;
};

TEST(BarcodeCode128, DecodesSetsShiftsAndTheCheckSymbol) {
    struct Case {
        const char* Name;
        char Set;
        std::vector<int> Values; // data symbols; the check symbol is computed and appended
        std::string Expected;
    };
    const Case cases[] = {
        {"set C 12 34", 'C', {12, 34}, "1234"},
        {"set C with a check symbol of value 99 adds nothing", 'C', {97}, "97"},
        {"set B", 'B', {40, 69, 76, 76, 79}, "Hello"},
        {"set A control character", 'A', {33, 73, 34}, "A\tB"},
        {"code C from B", 'B', {17, 99, 12}, "112"},
        {"shift from B reads one symbol in A", 'B', {65, 98, 73, 65}, "a\ta"},
        {"code B from C, FNC 1 ignored", 'C', {102, 42, 100, 33}, "42A"},
        {"special values in set C are two digits", 'C', {95, 96, 98}, "959698"},
    };
    for (const Case& c : cases) {
        std::vector<int> values = c.Values;
        // The check symbol is the start value plus each data value weighted by its 1-based
        // position, mod 103. For set C 12 34: 105 + 1 x 12 + 2 x 34 = 185, and 185 mod 103 = 82.
        // For the lone 97: 105 + 97 = 202, mod 103 = 99, and the check symbol of value 99 must not
        // act as code C.
        int sum = c.Set == 'A' ? kCode128StartA : c.Set == 'B' ? kCode128StartB : kCode128StartC;
        for (std::size_t i = 0; i < values.size(); ++i)
            sum += static_cast<int>(i + 1) * values[i];
        values.push_back(sum % 103);
        TKCodabar context = Context(BarcodeOption::Code128);
        // LastError is printed so a failing case shows the decoder's own message.
        EXPECT_EQ(DecoderForSlot(kSlotCode128)->DecodeCandidate(context, Code128Candidate(c.Set, values)),
                  c.Expected)
            << c.Name << ": " << context.LastError;
    }
}

TEST(BarcodeCode128, WrongCheckSymbolAndUnknownPatternsFailWithTheirMessages) {
    TKCodabar context = Context(BarcodeOption::Code128);
    const TSymbologyDecoder& decoder = *DecoderForSlot(kSlotCode128);
    // The right check symbol for 12 34 is 82, so 81 fails. The message lists every symbol read,
    // the check symbol included.
    EXPECT_EQ(decoder.DecodeCandidate(context, Code128Candidate('C', {12, 34, 81})), "");
    EXPECT_EQ(context.LastError, "123481 Failed Code 128 Checksum");
    // A start pattern inside the data is no symbol.
    EXPECT_EQ(decoder.DecodeCandidate(context, Code128Candidate('C', {12, 104, 34, 0})), "");
    EXPECT_EQ(context.LastError, "12 invalid Code 128 character sequence");
    // A single data symbol with no stop after it gives an empty result, with only the digits read
    // so far as the message.
    EXPECT_EQ(decoder.DecodeCandidate(context, "C" + ToLetters(kCode128Widths[12])), "");
    EXPECT_EQ(context.LastError, "12") << "out of letters without a stop";
}

TEST(BarcodeCode128, ShortCandidatesAreDiscardedAndTheNextStartIsSought) {
    TKCodabar context = Context(BarcodeOption::Code128);
    // START B and one symbol at the end of the letters: 13 characters with its set letter.
    const std::string shortOne = ToLetters("211214") + ToLetters("212222") + " ";
    // FindStart takes both views by reference; the backward one is left empty here.
    std::string_view fwd = shortOne, bwd;
    // Only one data symbol sits between the start and the end of the letters. The candidate is
    // dropped without a read, and StartsFound stays 0.
    EXPECT_EQ(DecoderForSlot(kSlotCode128)->FindStart(context, fwd, bwd), "");
    EXPECT_EQ(context.StartsFound, 0);

    // A full symbol before it is read once; the short one after it counts no start.
    const std::string full = ToLetters("211232") + Code128Candidate('C', {12, 34, 82}).substr(1) + " ";
    TCollect sink;
    DecoderForSlot(kSlotCode128)->DecodeRow(context, full + shortOne, shortOne, sink);
    EXPECT_EQ(sink.Reads, std::vector<std::string>{"1234"});
    // Only the full symbol counts a start; the short candidate after it in the forward letters,
    // and again in the second letter string, counts none.
    EXPECT_EQ(context.StartsFound, 1);
}

TEST(BarcodeCode128, TheStopIsTakenOnlyWhereItEndsTheCandidate) {
    const TSymbologyDecoder& decoder = *DecoderForSlot(kSlotCode128);
    // "Btcsbs" + "B" turns up inside the data one letter off a symbol boundary; the real stop
    // ends the candidate, its last bar read wide or narrow.
    for (const char lastBar : {'B', 'b'}) {
        TKCodabar context = Context(BarcodeOption::Code128);
        std::string candidate = Code128Candidate('C', {12, 34, 82});
        // The last letter is the stop's last bar; both the wide and the narrow form must end the
        // candidate.
        candidate.back() = lastBar;
        std::string_view rest = candidate;
        // FindStop narrows the candidate to what lies before its stop; the view it returns is what
        // DecodeCandidate reads.
        const std::string_view read = decoder.FindStop(context, rest);
        EXPECT_EQ(decoder.DecodeCandidate(context, read), "1234") << lastBar;
        EXPECT_EQ(context.StopsFound, 1);
    }
    // Letters after the stop (a mark close after the symbol, no quiet zone): no stop at all.
    TKCodabar context = Context(BarcodeOption::Code128);
    // Four more elements follow the stop with no blank between them, so the stop does not end the
    // candidate and FindStop returns nothing.
    const std::string followed = Code128Candidate('C', {12, 34, 82}) + "sbsB";
    std::string_view rest = followed;
    EXPECT_EQ(decoder.FindStop(context, rest), "");
    EXPECT_EQ(context.StopsFound, 0);
    // A STOP symbol before the end of the letters refuses the symbol, though its head "12" with
    // 14 as check symbol passes the checksum: (105 + 1 x 12) mod 103 = 14.
    const std::string early = Code128Candidate('C', {12, 14, 106, 34, 82});
    EXPECT_EQ(decoder.DecodeCandidate(context, early), "");
    // The message holds only the digits read before the STOP value 106.
    EXPECT_EQ(context.LastError, "1214 invalid Code 128 character sequence");
}

TEST(BarcodeCode25, DecodesPairsToTheStop) {
    TKCodabar context = Context(BarcodeOption::Code25);
    // Pair 1,2: bars of 1 "10001", spaces of 2 "01001"; then the stop.
    const std::string letters = "BsbSbsbsBS"
                                "Bsb";
    EXPECT_EQ(DecoderForSlot(kSlotCode25)->DecodeCandidate(context, letters), "12");
    // Bars B B b b B read 11001, three wide of five, which is no digit. The message has no digits
    // before it.
    EXPECT_EQ(DecoderForSlot(kSlotCode25)->DecodeCandidate(context, "BSBSbsbsBSBsb"), "");
    EXPECT_EQ(context.LastError, " invalid Code 25 character sequence");
}

// Start, digit pairs and stop of an interleaved 2 of 5 symbol in element letters.
std::string Code25Letters(std::string_view digits) {
    // A trailing odd digit is dropped by the loop condition, so callers pass an even count. Each
    // pattern in kCode25Table is read as five '1' or '0' marks for wide or narrow.
    std::string letters(kCode25Start);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        const std::string_view bars = kCode25Table[static_cast<std::size_t>(digits[i] - '0')];
        const std::string_view spaces = kCode25Table[static_cast<std::size_t>(digits[i + 1] - '0')];
        for (std::size_t k = 0; k < 5; ++k) {
            letters += bars[k] == '1' ? 'B' : 'b';
            letters += spaces[k] == '1' ? 'S' : 's';
        }
    }
    return letters + "Bsb";
}

TEST(BarcodeCode25, AStartAtTheEndOfOneCandidateDoesNotSkipTheStartOfTheNext) {
    // A minimum of 5 and a maximum of 10 digits; the symbol's 10 digits sit at the maximum.
    TKCodabar context = Context(BarcodeOption::Code25, 5, 10);
    // Junk ending in "bsbsb": the search after its last start must not run into the symbol
    // behind it, or it finds "bsbs" inside the data and reads a tail of the number.
    const std::string forward = "bsbsbSbSbSbSbsbsb " + Code25Letters("5695299297") + " ";
    TCollect sink;
    // A blank after the junk and after the symbol gives each its own quiet zone.
    DecoderForSlot(kSlotCode25)->DecodeRow(context, forward, "", sink);
    EXPECT_EQ(sink.Reads, std::vector<std::string>{"5695299297"});
}

TEST(BarcodeValidation, LengthsCheckDigitsAndAllowedCharacters) {
    struct Case {
        const char* Name;
        int Slot;
        std::uint32_t Options;
        const char* Text;
        bool Accepted;
    };
    // Under this option Code 39 refuses '/' and Codabar refuses '-', but '%' and the blank stay
    // valid.
    const std::uint32_t punct = BarcodeOption::PunctuationNotValid;
    const Case cases[] = {
        {"code 25 even", kSlotCode25, 0, "1234", true},
        {"code 25 odd length", kSlotCode25, 0, "12345", false},
        {"code 25 below minimum", kSlotCode25, 0, "12", false},
        {"code 25 check digit", kSlotCode25, BarcodeOption::Code25CheckDigit, "12345670", true},
        {"code 25 weighted sum a multiple of ten needs 0", kSlotCode25, BarcodeOption::Code25CheckDigit,
         "5500", true},
        {"code 25 wrong check digit", kSlotCode25, BarcodeOption::Code25CheckDigit, "5501", false},
        {"code 25 above maximum", kSlotCode25, 0, "1234567890", false},
        {"code 25 maximum counted without the check digit", kSlotCode25, BarcodeOption::Code25CheckDigit,
         "1234567895", true},
        {"code 39 with Z", kSlotCode39, 0, "ZZ9", true},
        {"code 39 slash", kSlotCode39, 0, "A/B", true},
        {"code 39 slash, punctuation not valid", kSlotCode39, punct, "A/B", false},
        {"code 39 percent and blank stay valid", kSlotCode39, punct, "A% B", true},
        {"code 39 lower case", kSlotCode39, 0, "abc", false},
        {"code 39 check digit", kSlotCode39, BarcodeOption::Code39CheckDigit, "LAB4711C", true},
        {"code 39 wrong check digit", kSlotCode39, BarcodeOption::Code39CheckDigit, "LAB4711D", false},
        {"code 39 too long", kSlotCode39, 0, "ABCDEFGHIJ", false},
        {"code 39 maximum counted without the check digit", kSlotCode39, BarcodeOption::Code39CheckDigit,
         "ABCDEFGHI/", true},
        {"codabar", kSlotCodabar, 0, "A1234B", true},
        {"codabar punctuation", kSlotCodabar, 0, "A12-34$B", true},
        {"codabar punctuation not valid", kSlotCodabar, punct, "A12-34B", false},
        {"codabar three frame letters", kSlotCodabar, 0, "A12C34B", false},
        {"codabar foreign character", kSlotCodabar, 0, "A12E4B", false},
        {"codabar check digit before the stop", kSlotCodabar, BarcodeOption::CodabarCheckDigit, "A12346A",
         true},
        {"codabar wrong check digit", kSlotCodabar, BarcodeOption::CodabarCheckDigit, "A12345A", false},
        {"codabar check digit, start and stop differ", kSlotCodabar, BarcodeOption::CodabarCheckDigit,
         "A12346B", false},
        {"codabar data too short", kSlotCodabar, 0, "A12B", false},
        {"code 128 within limits", kSlotCode128, 0, "Hello", true},
        {"code 128 too short", kSlotCode128, 0, "Hi", false},
    };
    for (const Case& c : cases) {
        // Every case allows 3 to 9 characters: ten digits fail, but nine digits plus a check digit
        // pass. The frame letters do not count, so A12B has only two.
        TKCodabar context = Context(SlotBit(c.Slot) | c.Options, 3, 9);
        // CurrentOptions is set next to the symbology options, so ValidateText sees the check
        // digit and punctuation flags.
        context.CurrentOptions = c.Options;
        EXPECT_EQ(DecoderForSlot(c.Slot)->ValidateText(context, c.Text), c.Accepted) << c.Name;
    }
}

TEST(BarcodeValidation, APatternRefusalLowersTheStopCount) {
    TKCodabar context = Context(BarcodeOption::Code39, 1, 20);
    // One pattern in list A: texts must begin with 12.
    context.Patterns.SetListA("12??");
    // The refusal must lower the stop count from 3 to 2, so a stop that only led to a refused text
    // is not counted.
    context.StopsFound = 3;
    EXPECT_TRUE(DecoderForSlot(kSlotCode39)->ValidateText(context, "1299"));
    EXPECT_FALSE(DecoderForSlot(kSlotCode39)->ValidateText(context, "1399"));
    EXPECT_EQ(context.StopsFound, 2);
    // With UsePatterns off, the same text passes despite the list.
    context.UsePatterns = false;
    EXPECT_TRUE(DecoderForSlot(kSlotCode39)->ValidateText(context, "1399"));
}

TEST(BarcodeMatchPatterns, Lines) {
    struct Case {
        const char* ListA;
        const char* ListB;
        int Choice;
        const char* Text;
        bool Match;
    };
    const Case cases[] = {
        {"", "", 1, "anything", true},     // no entries: the filter is inactive
        {"12??", "", 1, "12345678", true}, // only the shorter of line and text counts
        {"12??", "", 1, "1", true},
        {"12??", "", 1, "13", false},
        {"12*4", "", 1, "1294", true},
        {"LENGTH=8", "", 1, "ABCDEFGH", true},
        {"length=8", "", 1, "ABCDEFG", false},
        {"length=x", "", 1, "ABCDEFGH", false}, // not a number: not matching, scan goes on
        {"length=x;AB", "", 1, "ABC", true},
        {"length=5", "", 1, "len", true},  // another number: compared as a pattern
        {" 9 9 ; ;77", "", 1, "77", true}, // blanks removed, empty entries skipped
        {"99", "77", 1, "77", false},
        {"99", "77", 2, "77", true},
        {"99", "77", 0, "77", true},
    };
    for (const Case& c : cases) {
        TBcodeExtra patterns;
        patterns.SetListA(c.ListA);
        patterns.SetListB(c.ListB);
        // Choice selects which list the text is matched against; the cases show that 0 or 2 let 77
        // match list B, and 1 does not.
        EXPECT_EQ(patterns.MatchPatterns(c.Text, c.Choice), c.Match) << c.ListA << " / " << c.Text;
    }
    TBcodeExtra patterns;
    // Blanks are removed and every entry is stored followed by ';', so the trailing separator
    // appears even though the input had none.
    patterns.SetListA(" 12?? ;length=8");
    EXPECT_EQ(patterns.ListAText(), "12??;length=8;");
    patterns.SetListA("");
    EXPECT_EQ(patterns.ListAText(), "");
}

// A star, a narrow gap 's' after every character, a closing star and a blank as quiet zone. A
// character missing from kCode39Table adds no letters.
std::string Code39Letters(std::string_view text) {
    std::string letters = std::string(kCode39Star) + "s";
    for (const char ch : text)
        for (const TCode39Symbol& s : kCode39Table)
            if (s.Char == ch) {
                letters += s.Letters;
                letters += 's';
            }
    return letters + std::string(kCode39Star) + " ";
}

TEST(BarcodeCode39, LongestTextIsReadAlsoWithItsCheckCharacter) {
    struct Case {
        std::uint32_t Options;
        const char* Symbol;
        const char* Output;
    };
    // Maximum 7: LAB4711 is as long as allowed, C is its check character.
    const Case cases[] = {
        {0, "LAB4711", "LAB4711"},
        {BarcodeOption::Code39CheckDigit, "LAB4711C", "LAB4711"},
        {0, "LAB47110", nullptr},
    };
    for (const Case& c : cases) {
        // A maximum of 7 characters: LAB4711 fits, LAB47110 is one too many, and the check
        // character C is not counted against the limit.
        TKCodabar context = Context(BarcodeOption::Code39 | c.Options, 1, 7);
        TCollect sink;
        DecoderForSlot(kSlotCode39)->DecodeRow(context, Code39Letters(c.Symbol), "", sink);
        EXPECT_EQ(sink.Reads, c.Output ? std::vector<std::string>{c.Output} : std::vector<std::string>{})
            << c.Symbol;
    }
}

// The narrow gap after each character is taken off the end again by pop_back, so the letters end
// on the stop's last element.
std::string CodabarLetters(std::string_view text) {
    std::string letters;
    for (const char ch : text)
        for (const TCodabarSymbol& s : kCodabarTable)
            if (s.Char == ch) {
                letters += s.Letters;
                letters += 's';
            }
    letters.pop_back();
    return letters;
}

TEST(BarcodeCodabar, SymbolsFramedByBCOrDAreFoundWithoutAnA) {
    for (const char* text : {"B2024B", "C11C", "D9-1D"}) {
        TKCodabar context = Context(BarcodeOption::Codabar, 1, 20);
        TCollect sink;
        // A short run of junk and a blank come before the symbol, so the start is found after
        // other elements.
        const std::string forward = "bsbSbs " + CodabarLetters(text) + " ";
        DecoderForSlot(kSlotCodabar)->DecodeRow(context, forward, "", sink);
        EXPECT_EQ(sink.Reads, std::vector<std::string>{text});
        EXPECT_EQ(context.StartsFound, 1);
        EXPECT_EQ(context.StopsFound, 1);
        // Each count is exactly one: the junk counts no start, and the symbol is decoded once.
        EXPECT_EQ(context.DecodesDone, 1);
    }
}

// A symbol reads only from the frame letter that begins its candidate to the frame letter
// that ends it; any start goes with any stop.
TEST(BarcodeCodabar, ReadsOnlyWholeCandidatesWithAnyPairOfFrameLetters) {
    struct Case {
        const char* Name;
        std::string Forward;
        std::vector<std::string> Reads;
    };
    const Case cases[] = {
        {"A...B", CodabarLetters("A31415926B") + " ", {"A31415926B"}},
        {"C...D after junk", "bsbSbs " + CodabarLetters("C77D") + " ", {"C77D"}},
        {"frame letter inside", CodabarLetters("A36204D57A") + " ", {}},
        {"elements after the stop", CodabarLetters("A123B") + "sbsbSbsB ", {}},
        {"start inside a candidate", "bsbsbSBs" + CodabarLetters("A123B") + " ", {}},
        {"two symbols", CodabarLetters("A1B") + " " + CodabarLetters("D22C") + " ", {"A1B", "D22C"}},
    };
    for (const Case& c : cases) {
        TKCodabar context = Context(BarcodeOption::Codabar, 1, 20);
        TCollect sink;
        DecoderForSlot(kSlotCodabar)->DecodeRow(context, c.Forward, "", sink);
        EXPECT_EQ(sink.Reads, c.Reads) << c.Name;
    }
}

// A number longer than the maximum is refused as a whole; the "bsbs" inside its pairs is no
// start, so no tail of it is read ("905612347788" once read "12347788").
TEST(BarcodeCode25, ANumberLongerThanTheMaximumReadsNothing) {
    for (const char* digits : {"905612347788", "1234567890123456"}) {
        // A maximum of 10 digits, below the 12 and 16 given.
        TKCodabar context = Context(BarcodeOption::Code25, 5, 10);
        TCollect sink;
        DecoderForSlot(kSlotCode25)->DecodeRow(context, Code25Letters(digits) + " ", "", sink);
        EXPECT_EQ(sink.Reads, std::vector<std::string>{}) << digits;
    }
}

TEST(BarcodeCodabar, UnknownCharacterGivesItsMessage) {
    TKCodabar context = Context(BarcodeOption::Codabar);
    // The eight letters after A12 form no Codabar character, so the message holds the characters
    // read before them.
    EXPECT_EQ(DecoderForSlot(kSlotCodabar)->DecodeCandidate(context, CodabarLetters("A12") + "sBSBSBSB"), "");
    EXPECT_EQ(context.LastError, "A12 invalid Codabar character sequence");
}

TEST(BarcodeOutputForm, CheckDigitsLeadingZeroAndReversedMark) {
    struct Case {
        int Slot;
        std::uint32_t Options;
        bool Reversed;
        const char* Text;
        const char* Output;
    };
    // Check digits are taken off Code 25 and Code 39, but Codabar keeps its frame letters and
    // check digit. A reversed read is marked with '^'. The Code 39 option leaves Code 128 text
    // unchanged.
    const Case cases[] = {
        {kSlotCode25, BarcodeOption::Code25DropLeadingZero, false, "0123", "123"},
        {kSlotCode25, BarcodeOption::Code25CheckDigit | BarcodeOption::Code25DropLeadingZero, true, "01236",
         "^123"},
        {kSlotCode39, BarcodeOption::Code39CheckDigit, false, "LAB4711C", "LAB4711"},
        {kSlotCode39, 0, true, "LAB", "^LAB"},
        {kSlotCodabar, BarcodeOption::CodabarCheckDigit, true, "A12346A", "^A12346A"},
        {kSlotCode128, BarcodeOption::Code39CheckDigit, false, "ABC", "ABC"},
    };
    for (const Case& c : cases) {
        TKCodabar context = Context(SlotBit(c.Slot));
        context.CurrentOptions = c.Options;
        context.Reversed = c.Reversed;
        EXPECT_EQ(DecoderForSlot(c.Slot)->OutputForm(context, c.Text), c.Output) << c.Text;
    }
}

} // namespace
} // namespace pv
