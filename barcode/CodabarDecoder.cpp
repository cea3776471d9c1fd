#include "CodabarDecoder.h"

#include "TextPos.h"

namespace pv {

namespace {

constexpr std::ptrdiff_t kSymbolLetters = 7;
constexpr std::ptrdiff_t kStepLetters = 8; // a character and the gap after it

constexpr bool IsFrameLetter(char c) noexcept {
    return c >= 'A' && c <= 'D';
}
constexpr bool IsPunctuation(char c) noexcept {
    return c == '-' || c == '$' || c == ':' || c == '/' || c == '.' || c == '+';
}

} // namespace

// The letters of text up to its next blank are one candidate: the elements from a start
// pattern to a quiet zone or to the end of the stretch. Takes the candidates off the front of
// text until one begins with a frame letter (A to D), and returns that candidate without its
// blank. A symbol is only read from its first element: a frame letter inside a candidate is
// never taken as a start, so a misread inside one symbol cannot start a shorter one.
bool TCodabarDecoder::FindFramed(TKCodabar& context, std::string_view& text) {
    while (!text.empty()) {
        const std::ptrdiff_t blank = FindText(" ", text);
        const std::string_view candidate = blank == 0 ? text : SubText(text, 1, blank - 1);
        text = blank == 0 ? std::string_view{} : SubText(text, blank + 1);
        for (std::size_t i = kCodabarFirstLetter; i < kCodabarTable.size(); ++i) {
            if (!candidate.starts_with(kCodabarTable[i].Letters)) continue;
            context.Scratch.Candidate.assign(candidate);
            ++context.StartsFound;
            return true;
        }
    }
    return false;
}

std::string_view TCodabarDecoder::FindStart(TKCodabar& context, std::string_view& forward,
                                            std::string_view& backward) const {
    context.Reversed = false;
    if (FindFramed(context, forward)) return context.Scratch.Candidate;
    forward = {};
    context.Reversed = true;
    if (FindFramed(context, backward)) return context.Scratch.Candidate;
    backward = {};
    return {};
}

// Any frame letter may end a symbol that any frame letter began (A...B, C...D are as common as
// A...A on labels), but only as the last character of the candidate: the stop is followed by
// the quiet zone that ended the candidate.
std::string_view TCodabarDecoder::FindStop(TKCodabar& context, std::string_view& candidate) const {
    const std::string_view read = candidate;
    candidate = {};
    if (static_cast<std::ptrdiff_t>(read.size()) < kSymbolLetters + kStepLetters) return {};
    const std::string_view tail = read.substr(read.size() - static_cast<std::size_t>(kSymbolLetters));
    for (std::size_t i = kCodabarFirstLetter; i < kCodabarTable.size(); ++i) {
        if (tail != kCodabarTable[i].Letters) continue;
        ++context.StopsFound;
        return read;
    }
    return {};
}

// The first character is the start letter; every character up to the stop must be data, and
// the stop letter must be the last element of the letters. A frame letter before the end (a
// narrow space read as wide can turn a "1" into a "D") refuses the whole symbol.
std::string_view TCodabarDecoder::DecodeCandidate(TKCodabar& context, std::string_view letters) const {
    context.LastError.clear();
    std::string& text = context.Scratch.Decoded;
    text.clear();
    for (std::ptrdiff_t at = 1;; at += kStepLetters) {
        const std::string_view step = SubText(letters, at, kStepLetters);
        if (step.empty()) break; // out of letters without a stop
        const TCodabarSymbol* found = nullptr;
        for (const TCodabarSymbol& symbol : kCodabarTable) {
            if (FindText(symbol.Letters, step) != 0) {
                found = &symbol;
                break;
            }
        }
        if (found == nullptr) {
            SetLastError(context, text, " invalid Codabar character sequence");
            text.clear();
            return {};
        }
        if (text.empty() && !IsFrameLetter(found->Char)) {
            SetLastError(context, text, " invalid Codabar character sequence");
            return {};
        }
        const bool ends = IsFrameLetter(found->Char) && !text.empty();
        text += found->Char;
        if (!ends) continue;
        if (text.size() >= 3 && SubText(letters, at + kSymbolLetters).empty()) return text;
        SetLastError(context, text, " invalid Codabar character sequence");
        text.clear();
        return {};
    }
    text.clear();
    return {};
}

bool TCodabarDecoder::CheckText(const TKCodabar& context, std::string_view text) const {
    const bool noPunctuation = (context.CurrentOptions & BarcodeOption::PunctuationNotValid) != 0;
    int frameLetters = 0;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !IsPunctuation(c) && !IsFrameLetter(c)) return false;
        if (noPunctuation && IsPunctuation(c)) return false;
        if (IsFrameLetter(c)) ++frameLetters;
    }
    if (frameLetters > 2) return false;

    const auto length = static_cast<std::ptrdiff_t>(text.size());
    std::ptrdiff_t dataLength = length - 2;
    if ((context.CurrentOptions & BarcodeOption::CodabarCheckDigit) != 0) {
        if (length < 3) return false;
        // Between the start letter and the check digit: digits at odd positions of the text
        // count once, digits at even positions twice (less 9 when that reaches 10).
        int sum = 0;
        for (std::ptrdiff_t pos = 2; pos <= length - 2; ++pos) {
            const char c = text[static_cast<std::size_t>(pos - 1)];
            if (c < '0' || c > '9') continue;
            int value = c - '0';
            if (pos % 2 == 0) {
                value *= 2;
                if (value >= 10) value -= 9;
            }
            sum += value;
        }
        const char check = text[static_cast<std::size_t>(length - 2)];
        if (check != static_cast<char>('0' + (10 - sum % 10) % 10)) return false;
        if (text.front() != text.back()) return false;
        --dataLength;
    }
    return dataLength >= context.MinDigits && dataLength <= context.MaxDigits;
}

} // namespace pv
