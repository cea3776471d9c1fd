/*
 * Splits ";"-separated text into lists of entries and tests read texts against them. MatchPatterns
 * passes a text when any line of the chosen lists matches it, and passes everything when both
 * lists are empty. A line matches by length ("length=n", prefix in any case) or by character
 * comparison with "?" and "*" as wildcards.
 */
#include "BcodeExtra.h"

#include <charconv>

namespace pv {

void TBcodeExtra::SetList(std::vector<std::string>& list, std::string_view text) {
    list.clear();
    // Blanks are dropped anywhere in an entry, not only at its ends: "a b;" gives the one entry
    // "ab".
    std::string entry;
    // Empty entries (";;", a trailing ";") are no lines.
    const auto finish = [&] {
        if (!entry.empty()) list.push_back(entry);
        entry.clear();
    };
    for (const char ch : text) {
        if (ch == ';')
            finish();
        else if (ch != ' ')
            entry += ch;
    }
    finish();
}

std::string TBcodeExtra::ListText(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& entry : list) {
        text += entry;
        text += ';';
    }
    return text;
}

namespace {

// Only the letters of s are folded to lower case, so the prefix must already be written in lower
// case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

bool TBcodeExtra::MatchLine(std::string_view line, std::string_view text) {
    if (StartsWithNoCase(line, "length=")) {
        const std::string_view number = line.substr(7);
        std::size_t wanted = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), wanted);
        // A value that is not a whole number simply does not match.
        if (error != std::errc{} || end != number.data() + number.size() || number.empty()) return false;
        if (wanted == text.size()) return true;
        // Another number: the line is compared like any other pattern.
    }
    if (line.empty()) return false;
    // Only the shorter length is compared, so the line "AB" matches both "ABCD" and "A".
    const std::size_t n = line.size() < text.size() ? line.size() : text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (line[i] == '?' || line[i] == '*') continue;
        if (line[i] != text[i]) return false;
    }
    return true;
}

bool TBcodeExtra::MatchPatterns(std::string_view text, int listChoice) const {
    if (!Active()) return true;
    const auto scan = [&](const std::vector<std::string>& list) {
        for (const std::string& line : list)
            if (MatchLine(line, text)) return true;
        return false;
    };
    // A listChoice other than 0, 1 or 2 matches nothing once a list holds an entry.
    if ((listChoice == 0 || listChoice == 1) && scan(listA_)) return true;
    if ((listChoice == 0 || listChoice == 2) && scan(listB_)) return true;
    return false;
}

} // namespace pv
