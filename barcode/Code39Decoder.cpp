#include "Code39Decoder.h"

#include "TextPos.h"

namespace pv {

namespace {

constexpr std::ptrdiff_t kSymbolLetters = 9;
constexpr std::ptrdiff_t kStepLetters = 10;
constexpr std::string_view kStarAndEnd = "bSbsBsBsb ";

bool IsPunctuation(char c) noexcept {
    return c == '$' || c == '+' || c == '-' || c == '.' || c == '/';
}

// Takes the candidates (letters up to a blank) off the front of text until one begins with a
// "*", and gives the letters after the star and its gap, up to and including the blank. A star
// is only taken where its candidate begins: a star pattern also turns up across two characters
// inside a symbol, and a symbol refused as a whole (too long, a misread character) must not be
// read again from inside as a shorter tail of its text.
bool CutAfterStar(std::string_view& text, std::string_view& candidate) {
    while (!text.empty()) {
        const std::ptrdiff_t blank = FindText(" ", text);
        const std::string_view whole = blank == 0 ? text : SubText(text, 1, blank);
        text = blank == 0 ? std::string_view{} : SubText(text, blank + 1);
        if (!whole.starts_with(kCode39Star)) continue;
        candidate = SubText(whole, kStepLetters + 1);
        return true;
    }
    return false;
}

} // namespace

std::string_view TCode39Decoder::FindStart(TKCodabar& context, std::string_view& forward,
                                           std::string_view& backward) const {
    context.Reversed = false;
    std::string_view candidate;
    if (!CutAfterStar(forward, candidate)) {
        context.Reversed = true;
        if (!CutAfterStar(backward, candidate)) return {};
    }
    ++context.StartsFound;
    return candidate;
}

// The stop is the star that ends the candidate: the quiet zone after it ended the candidate.
std::string_view TCode39Decoder::FindStop(TKCodabar& context, std::string_view& candidate) const {
    const std::ptrdiff_t p = FindText(kStarAndEnd, candidate);
    if (p == 0 || p + kStepLetters - 1 != static_cast<std::ptrdiff_t>(candidate.size())) {
        candidate = {};
        return {};
    }
    const std::string_view read = CutAfterFirstBlank(SubText(candidate, 1, p + kStepLetters));
    candidate = SubText(candidate, p + kStepLetters + 1);
    ++context.StopsFound;
    return read;
}

std::string_view TCode39Decoder::DecodeCandidate(TKCodabar& context, std::string_view letters) const {
    context.LastError.clear();
    std::string& text = context.Scratch.Decoded;
    text.clear();
    for (std::ptrdiff_t at = 1;; at += kStepLetters) {
        const std::string_view step = SubText(letters, at, kStepLetters);
        if (step.empty()) break;
        const std::string_view symbol = SubText(step, 1, kSymbolLetters);
        if (symbol == kCode39Star) {
            // Only the last symbol may be the stop: a star inside (a misread character) refuses
            // the symbol instead of giving its head.
            if (SubText(letters, at + kStepLetters).empty()) return text;
            SetLastError(context, text, " invalid Code 39 Character sequence");
            text.clear();
            return {};
        }
        const TCode39Symbol* found = nullptr;
        for (const TCode39Symbol& entry : kCode39Table) {
            if (entry.Letters == symbol) {
                found = &entry;
                break;
            }
        }
        if (found == nullptr) {
            SetLastError(context, text, " invalid Code 39 Character sequence");
            text.clear();
            return {};
        }
        text += found->Char;
    }
    text.clear();
    return {};
}

bool TCode39Decoder::CheckText(const TKCodabar& context, std::string_view text) const {
    const bool noPunctuation = (context.CurrentOptions & BarcodeOption::PunctuationNotValid) != 0;
    for (const char c : text) {
        if (Code39CheckValue(c) < 0) return false;
        if (noPunctuation && IsPunctuation(c)) return false;
    }
    std::size_t length = text.size();
    if ((context.CurrentOptions & BarcodeOption::Code39CheckDigit) != 0) {
        if (length < 2) return false;
        int sum = 0;
        for (std::size_t i = 0; i + 1 < length; ++i)
            sum += Code39CheckValue(text[i]);
        if (sum % 43 != Code39CheckValue(text.back())) return false;
        --length;
    }
    return length >= context.MinDigits && length <= context.MaxDigits;
}

void TCode39Decoder::ApplyOutputOptions(const TKCodabar& context, std::string& text) const {
    if ((context.CurrentOptions & BarcodeOption::Code39CheckDigit) != 0 && !text.empty()) text.pop_back();
}

} // namespace pv
