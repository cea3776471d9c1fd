#include "Code25Decoder.h"

#include "TextPos.h"

namespace pv {

namespace {

constexpr std::ptrdiff_t kStepLetters = 10;

// Takes the candidates (letters up to a blank) off the front of text until one begins with
// the start, and gives the letters after the start up to and including the blank. The start
// is only taken where the candidate begins, after its quiet zone: "bsbs" also occurs inside
// the digit pairs, and a symbol refused as a whole (too long, a misread pair) must not be read
// again from inside as a shorter tail of its number. The candidate is not cut at the longest
// number either: the stop after a cut would be a pair's bars, and a symbol with too many
// digits is refused by its length.
bool CutAfterStart(std::string_view& text, std::string_view& candidate) {
    while (!text.empty()) {
        const std::ptrdiff_t blank = FindText(" ", text);
        const std::string_view whole = blank == 0 ? text : SubText(text, 1, blank);
        text = blank == 0 ? std::string_view{} : SubText(text, blank + 1);
        if (!whole.starts_with(kCode25Start)) continue;
        candidate = SubText(whole, static_cast<std::ptrdiff_t>(kCode25Start.size()) + 1);
        return true;
    }
    return false;
}

char Mark(char letter) noexcept {
    if (letter == 'B' || letter == 'S') return '1';
    if (letter == 'b' || letter == 's') return '0';
    return ' ';
}

// The table entry of five marks, or -1.
int LookUp(const char (&marks)[5]) {
    const std::string_view m(marks, 5);
    for (std::size_t i = 0; i < kCode25Table.size(); ++i)
        if (kCode25Table[i] == m) return static_cast<int>(i);
    return -1;
}

} // namespace

std::string_view TCode25Decoder::FindStart(TKCodabar& context, std::string_view& forward,
                                           std::string_view& backward) const {
    context.Reversed = false;
    std::string_view candidate;
    if (!CutAfterStart(forward, candidate)) {
        context.Reversed = true;
        if (!CutAfterStart(backward, candidate)) return {};
    }
    ++context.StartsFound;
    return candidate;
}

std::string_view TCode25Decoder::FindStop(TKCodabar& context, std::string_view& candidate) const {
    std::string& ended = context.Scratch.Stop;
    ended.assign(candidate);
    ended += ' ';
    const std::string_view text = ended;
    const std::ptrdiff_t p = FindText(kCode25StopAndEnd, text);
    if (p == 0) return {};
    const std::string_view read = CutAfterFirstBlank(SubText(text, 1, p + 5));
    candidate = SubText(text, p + 6);
    ++context.StopsFound;
    return read;
}

std::string_view TCode25Decoder::DecodeCandidate(TKCodabar& context, std::string_view letters) const {
    context.LastError.clear();
    std::string& text = context.Scratch.Decoded;
    text.clear();
    for (std::ptrdiff_t at = 1;; at += kStepLetters) {
        const std::string_view step = SubText(letters, at, kStepLetters);
        if (step.empty()) break;
        char bars[5];
        char spaces[5];
        for (std::size_t i = 0; i < 5; ++i) {
            bars[i] = 2 * i < step.size() ? Mark(step[2 * i]) : ' ';
            spaces[i] = 2 * i + 1 < step.size() ? Mark(step[2 * i + 1]) : ' ';
        }
        if (std::string_view(bars, 5) == "10   " && std::string_view(spaces, 5) == "0    ") return text;
        for (const auto* marks : {&bars, &spaces}) {
            const int entry = LookUp(*marks);
            if (entry < 0) {
                SetLastError(context, text, " invalid Code 25 character sequence");
                text.clear();
                return {};
            }
            if (entry == static_cast<int>(kCode25StopEntry)) return text;
            text += static_cast<char>('0' + entry);
        }
    }
    text.clear();
    return {};
}

bool TCode25Decoder::CheckText(const TKCodabar& context, std::string_view text) const {
    const std::size_t length = text.size();
    if (length % 2 != 0 || length < context.MinDigits) return false;
    if ((context.CurrentOptions & BarcodeOption::Code25CheckDigit) != 0) {
        if (length == 0) return false;
        // Digits at odd positions weigh 3, at even positions 1.
        int sum = 0;
        for (std::size_t i = 0; i + 1 < length; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return false;
            sum += (i % 2 == 0 ? 3 : 1) * (c - '0');
        }
        if (text.back() != static_cast<char>('0' + (10 - sum % 10) % 10)) return false;
        return length - 1 <= context.MaxDigits;
    }
    return length <= context.MaxDigits;
}

void TCode25Decoder::ApplyOutputOptions(const TKCodabar& context, std::string& text) const {
    if ((context.CurrentOptions & BarcodeOption::Code25DropLeadingZero) != 0 && !text.empty() &&
        text.front() == '0')
        text.erase(0, 1);
    if ((context.CurrentOptions & BarcodeOption::Code25CheckDigit) != 0 && !text.empty()) text.pop_back();
}

} // namespace pv
