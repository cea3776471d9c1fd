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

// The candidate after a "*" found in text; text keeps what follows the star and its gap.
bool CutAfterStar(std::string_view& text, std::ptrdiff_t maxLetters, std::string_view& candidate) {
    const std::ptrdiff_t p = FindText(kCode39Star, text);
    if (p == 0) {
        text = {};
        return false;
    }
    candidate = CutAfterFirstBlank(SubText(text, p + kStepLetters, maxLetters));
    text = SubText(text, p + kStepLetters);
    return true;
}

} // namespace

std::string_view TCode39Decoder::FindStart(TKCodabar& context, std::string_view& forward,
                                           std::string_view& backward) const {
    context.Reversed = false;
    // Room for the longest text, its stop and, when the text carries one, its check character.
    const std::ptrdiff_t symbols = static_cast<std::ptrdiff_t>(context.MaxDigits) + 1 +
                                   ((context.CurrentOptions & BarcodeOption::Code39CheckDigit) != 0 ? 1 : 0);
    const std::ptrdiff_t maxLetters = symbols * kStepLetters;
    std::string_view candidate;
    if (!CutAfterStar(forward, maxLetters, candidate)) {
        context.Reversed = true;
        if (!CutAfterStar(backward, maxLetters, candidate)) return {};
    }
    ++context.StartsFound;
    return candidate;
}

std::string_view TCode39Decoder::FindStop(TKCodabar& context, std::string_view& candidate) const {
    const std::ptrdiff_t p = FindText(kStarAndEnd, candidate);
    if (p == 0) return {};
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
        if (symbol == kCode39Star) return text;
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
