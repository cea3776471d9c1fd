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

bool FindAnyStart(std::string_view& text, std::string& candidate) {
    while (true) {
        std::ptrdiff_t best = 0;
        std::size_t which = 0;
        for (std::size_t i = 0; i < kCode128StartLetters.size(); ++i) {
            const std::ptrdiff_t p = FindText(kCode128StartLetters[i], text);
            if (p != 0 && (best == 0 || p < best)) {
                best = p;
                which = i;
            }
        }
        if (best == 0) {
            text = {};
            return false;
        }
        candidate.assign(1, static_cast<char>('A' + which));
        candidate.append(SubText(text, best + kSymbolLetters));
        text = SubText(text, best + 1);
        // Too short to hold a data symbol, the check symbol and the stop.
        if (static_cast<std::ptrdiff_t>(candidate.size()) >= kShortestCandidate) return true;
    }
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

std::string_view TCode128Decoder::FindStop(TKCodabar& context, std::string_view& candidate) const {
    const auto withStop = [](std::string_view tail) {
        std::array<char, 16> buffer{};
        std::size_t n = 0;
        for (const char c : kCode128StopLetters)
            buffer[n++] = c;
        for (const char c : tail)
            buffer[n++] = c;
        return std::pair{buffer, n};
    };
    std::ptrdiff_t p = 0;
    for (const std::string_view tail :
         {std::string_view("BT "), std::string_view("Bs "), std::string_view("B ")}) {
        const auto [buffer, n] = withStop(tail);
        p = FindText(std::string_view(buffer.data(), n), candidate);
        if (p != 0) break;
    }
    if (p == 0) {
        // The stop and its last bar without an end: only where it begins a symbol.
        const auto [buffer, n] = withStop("B");
        const std::string_view pattern(buffer.data(), n);
        p = FindText(pattern, candidate);
        while (p != 0 && (p - 2) % kSymbolLetters != 0)
            p = FindText(pattern, candidate, p + 1);
    }
    if (p == 0) {
        const auto [buffer, n] = withStop("b");
        p = FindText(std::string_view(buffer.data(), n), candidate);
    }
    if (p == 0) return {};
    const std::string_view read = SubText(candidate, 1, p + 7);
    candidate = SubText(candidate, p + 8);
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
