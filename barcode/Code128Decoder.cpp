#include "Code128Decoder.h"

#include "TextPos.h"

namespace pv {

namespace {

constexpr std::ptrdiff_t kSymbolLetters = 6;
constexpr std::ptrdiff_t kShortestCandidate = 26;

// Six width digits as a number in base 4, the index of the lookup table below.
constexpr int PatternIndex(std::string_view widths) {
    int index = 0;
    for (const char d : widths)
        index = index * 4 + (d - '1');
    return index;
}

struct TValueTable {
    std::array<std::int8_t, 4096> Value{};
};

constexpr TValueTable MakeValueTable() {
    TValueTable table;
    for (auto& v : table.Value)
        v = -1;
    for (int value = 0; value < static_cast<int>(kCode128Widths.size()); ++value) {
        if (value >= kCode128StartA && value <= kCode128StartC) continue; // not data
        table.Value[static_cast<std::size_t>(PatternIndex(kCode128Widths[static_cast<std::size_t>(value)]))] =
            static_cast<std::int8_t>(value);
    }
    return table;
}

constexpr TValueTable kValues = MakeValueTable();

// The width digit of one letter in its place (bars at even offsets), or -1.
constexpr int LetterDigit(char letter, bool bar) noexcept {
    constexpr std::string_view bars = "bBcC";
    constexpr std::string_view spaces = "sStT";
    const auto at = (bar ? bars : spaces).find(letter);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Code sets, numbered as the decoder counts them.
enum class TCodeSet { A = 1, C = 2, B = 3 };

constexpr TCodeSet OtherOfAB(TCodeSet set) {
    return set == TCodeSet::A ? TCodeSet::B : TCodeSet::A;
}

void AppendValueText(std::string& text, TCodeSet set, int value) {
    switch (set) {
    case TCodeSet::C:
        text += static_cast<char>('0' + value / 10);
        text += static_cast<char>('0' + value % 10);
        break;
    case TCodeSet::A:
        text += static_cast<char>(value < 64 ? value + 32 : value - 64);
        break;
    case TCodeSet::B:
        text += static_cast<char>(value + 32);
        break;
    }
}

// Takes the candidates (letters up to a blank) off the front of text until one begins with a
// start and is long enough to hold a data symbol, the check symbol and the stop. The candidate
// is the start's set letter and the letters after the start, without the blank. A start is
// only taken where its candidate begins: a symbol refused as a whole must not be read again
// from a start pattern found across its symbols.
bool FindAnyStart(std::string_view& text, std::string& candidate) {
    while (!text.empty()) {
        const std::ptrdiff_t blank = FindText(" ", text);
        const std::string_view whole = blank == 0 ? text : SubText(text, 1, blank - 1);
        text = blank == 0 ? std::string_view{} : SubText(text, blank + 1);
        for (std::size_t i = 0; i < kCode128StartLetters.size(); ++i) {
            if (!whole.starts_with(kCode128StartLetters[i])) continue;
            candidate.assign(1, static_cast<char>('A' + i));
            candidate.append(SubText(whole, kSymbolLetters + 1));
            if (static_cast<std::ptrdiff_t>(candidate.size()) >= kShortestCandidate) return true;
            break;
        }
    }
    return false;
}

} // namespace

int Code128Value(std::string_view letters) noexcept {
    if (letters.size() != static_cast<std::size_t>(kSymbolLetters)) return -1;
    int index = 0;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int d = LetterDigit(letters[i], i % 2 == 0);
        if (d < 0) return -1;
        index = index * 4 + d;
    }
    return kValues.Value[static_cast<std::size_t>(index)];
}

std::string_view TCode128Decoder::FindStart(TKCodabar& context, std::string_view& forward,
                                            std::string_view& backward) const {
    context.Reversed = false;
    std::string& candidate = context.Scratch.Candidate;
    if (!FindAnyStart(forward, candidate)) {
        context.Reversed = true;
        if (!FindAnyStart(backward, candidate)) return {};
    }
    ++context.StartsFound;
    return candidate;
}

// The stop must end the candidate, its last bar (read wide or, with the bar thinned, narrow)
// being the candidate's last element: the quiet zone after it ended the candidate. A stop
// followed by anything else (a mark close after the symbol, more symbols) is no stop, and the
// symbol it would end is not read.
std::string_view TCode128Decoder::FindStop(TKCodabar& context, std::string_view& candidate) const {
    const std::string_view read = candidate;
    candidate = {};
    constexpr auto stopLetters = static_cast<std::ptrdiff_t>(kCode128StopLetters.size()) + 1;
    const auto size = static_cast<std::ptrdiff_t>(read.size());
    // The set letter, at least one symbol, then the stop at a symbol boundary.
    if (size < 1 + kSymbolLetters + stopLetters || (size - 1 - stopLetters) % kSymbolLetters != 0) return {};
    const std::string_view stop = SubText(read, size - stopLetters + 1);
    if (!stop.starts_with(kCode128StopLetters) || (stop.back() != 'B' && stop.back() != 'b')) return {};
    ++context.StopsFound;
    return read;
}

std::string_view TCode128Decoder::DecodeCandidate(TKCodabar& context, std::string_view letters) const {
    context.LastError.clear();
    std::string& text = context.Scratch.Decoded;
    text.clear();
    if (letters.empty()) return {};

    int startValue = 0;
    TCodeSet set = TCodeSet::B;
    switch (letters.front()) {
    case 'A':
        startValue = kCode128StartA;
        set = TCodeSet::A;
        break;
    case 'B':
        startValue = kCode128StartB;
        set = TCodeSet::B;
        break;
    case 'C':
        startValue = kCode128StartC;
        set = TCodeSet::C;
        break;
    default:
        return {};
    }

    std::int64_t checksum = startValue;
    std::int64_t position = 0;
    std::int64_t lastTerm = 0;
    int lastValue = -1;
    std::size_t textBeforeLast = 0;
    bool shiftNext = false; // a SHIFT reads the next symbol in the other of A and B

    for (std::ptrdiff_t at = 2;; at += kSymbolLetters) {
        const std::string_view symbol = SubText(letters, at, kSymbolLetters);
        if (symbol.empty()) break;
        const int v = Code128Value(symbol);
        if (v < 0) {
            SetLastError(context, text, " invalid Code 128 character sequence");
            text.clear();
            return {};
        }
        if (v == kCode128Stop) {
            // Only the symbol that ends the letters is the stop (its last bar after it); a stop
            // inside them (a misread symbol) refuses the whole symbol rather than read its head.
            if (SubText(letters, at + kSymbolLetters).size() != 1) {
                SetLastError(context, text, " invalid Code 128 character sequence");
                text.clear();
                return {};
            }
            // The last symbol before the stop is the check symbol.
            if (position > 0 && (checksum - lastTerm) % 103 == lastValue) {
                text.resize(textBeforeLast);
                return text;
            }
            SetLastError(context, text, " Failed Code 128 Checksum");
            text.clear();
            return {};
        }

        const std::size_t textBefore = text.size();
        const TCodeSet readSet = shiftNext && set != TCodeSet::C ? OtherOfAB(set) : set;
        bool shiftArmed = false;
        switch (v) {
        case 95:
        case 96:
        case 97:
            if (set == TCodeSet::C) AppendValueText(text, set, v);
            break;
        case 98:
            if (set == TCodeSet::C)
                AppendValueText(text, set, v);
            else
                shiftArmed = true;
            break;
        case 99:
            if (set == TCodeSet::C)
                AppendValueText(text, set, v);
            else
                set = TCodeSet::C;
            break;
        case 100:
            if (set != TCodeSet::B) {
                set = TCodeSet::B;
                shiftNext = false;
            }
            break;
        case 101:
            if (set != TCodeSet::A) {
                set = TCodeSet::A;
                shiftNext = false;
            }
            break;
        case 102:
            break;
        default:
            AppendValueText(text, readSet, v);
            context.LastError = text;
            break;
        }
        ++position;
        lastTerm = position * v;
        checksum += lastTerm;
        lastValue = v;
        textBeforeLast = textBefore;
        shiftNext = shiftArmed;
    }
    text.clear();
    return {};
}

bool TCode128Decoder::CheckText(const TKCodabar& context, std::string_view text) const {
    return text.size() >= context.MinDigits && text.size() <= context.MaxDigits;
}

} // namespace pv
