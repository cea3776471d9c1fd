#pragma once
// Text positions in the engine are 1-based and clamped, the way the letter strings are
// described: position 1 is the first character, a start before 1 counts from 1, a count
// that runs past the end stops at the end, and a start past the end gives an empty text.
// Every cut and search on the letter strings goes through these two helpers.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pv {

// Up to count characters of s starting at 1-based position pos.
constexpr std::string_view SubText(std::string_view s, std::ptrdiff_t pos,
                                   std::ptrdiff_t count = PTRDIFF_MAX) noexcept {
    if (pos < 1) pos = 1;
    const auto len = static_cast<std::ptrdiff_t>(s.size());
    if (pos > len || count <= 0) return {};
    const std::ptrdiff_t avail = len - pos + 1;
    return s.substr(static_cast<std::size_t>(pos - 1),
                    static_cast<std::size_t>(count < avail ? count : avail));
}

// 1-based position of the first occurrence of needle in s at or after position from,
// or 0 when there is none (an empty needle is never found).
constexpr std::ptrdiff_t FindText(std::string_view needle, std::string_view s,
                                  std::ptrdiff_t from = 1) noexcept {
    if (needle.empty()) return 0;
    if (from < 1) from = 1;
    if (from > static_cast<std::ptrdiff_t>(s.size())) return 0;
    const auto at = s.find(needle, static_cast<std::size_t>(from - 1));
    return at == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(at) + 1;
}

// The text up to and including its first blank; the whole text when it has none.
constexpr std::string_view CutAfterFirstBlank(std::string_view s) noexcept {
    const auto blank = FindText(" ", s);
    return blank == 0 ? s : SubText(s, 1, blank);
}

} // namespace pv
