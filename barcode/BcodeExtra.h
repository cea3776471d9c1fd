#pragma once
// Acceptance patterns: two lists of lines that a read text must match. A line "length=n"
// accepts any text of n characters; any other line is compared over the shorter of line
// and text, "?" and "*" matching any one character.

#include <string>
#include <string_view>
#include <vector>

namespace pv {

class TBcodeExtra {
public:
    // Sets a list from a text of entries separated by ";" (blanks removed, list cleared first).
    void SetListA(std::string_view text) { SetList(listA_, text); }
    void SetListB(std::string_view text) { SetList(listB_, text); }
    // A list read back: its entries, each followed by ";".
    std::string ListAText() const { return ListText(listA_); }
    std::string ListBText() const { return ListText(listB_); }

    bool Active() const noexcept { return !listA_.empty() || !listB_.empty(); }

    // listChoice 1 = list A, 2 = list B, 0 = both. True when a line matches, or when no list
    // holds an entry.
    bool MatchPatterns(std::string_view text, int listChoice) const;

private:
    static void SetList(std::vector<std::string>& list, std::string_view text);
    static std::string ListText(const std::vector<std::string>& list);
    static bool MatchLine(std::string_view line, std::string_view text);

    std::vector<std::string> listA_;
    std::vector<std::string> listB_;
};

} // namespace pv
