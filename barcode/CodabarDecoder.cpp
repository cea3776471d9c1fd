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

// Tries A, B, C and D in this order: a letter found in text is the start, and the same
// letter further on the stop. Every letter found moves text on past it, also when its stop
// is missing.
bool TCodabarDecoder::FindFramed(TKCodabar& context, std::string_view& text) {
    for (std::size_t i = kCodabarFirstLetter; i < kCodabarTable.size(); ++i) {
        const std::string_view pattern = kCodabarTable[i].Letters;
        const std::ptrdiff_t p = FindText(pattern, text);
        if (p == 0) continue;
        text = SubText(text, p + kSymbolLetters + 1);
        const std::ptrdiff_t q = FindText(pattern, text);
        if (q == 0) continue;
        std::string& candidate = context.Scratch.Candidate;
        candidate.assign(pattern);
        candidate += 's';
        candidate.append(SubText(text, 1, q - 1));
        candidate.append(pattern);
        ++context.StartsFound;
        return true;
    }
    return false;
}

std::string_view TCodabarDecoder::FindStart(TKCodabar& context, std::string_view& forward,
                                            std::string_view& backward) const {
    context.Reversed = false;
    const auto anyLetterIn = [](std::string_view text) {
        for (std::size_t i = kCodabarFirstLetter; i < kCodabarTable.size(); ++i)
            if (FindText(kCodabarTable[i].Letters, text) != 0) return true;
        return false;
    };
    if (anyLetterIn(forward)) {
        if (FindFramed(context, forward)) return context.Scratch.Candidate;
        return {};
    }
    forward = {};
    context.Reversed = true;
    if (anyLetterIn(backward)) {
        if (FindFramed(context, backward)) return context.Scratch.Candidate;
        return {};
    }
    backward = {};
    return {};
}

std::string_view TCodabarDecoder::FindStop(TKCodabar& context, std::string_view& candidate) const {
    const std::string_view tail = SubText(candidate, kSymbolLetters);
    for (std::size_t i = kCodabarFirstLetter; i < kCodabarTable.size(); ++i) {
        const std::ptrdiff_t q = FindText(kCodabarTable[i].Letters, tail);
        if (q == 0) continue;
        const std::string_view read = SubText(candidate, 1, q + 15);
        candidate = SubText(candidate, q + 16);
        ++context.StopsFound;
        return read;
    }
    return {};
}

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
        const bool ends = IsFrameLetter(found->Char) && text.size() >= 2;
        text += found->Char;
        if (ends) return text;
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
