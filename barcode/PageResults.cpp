/*
 * Keeps the accepted texts of a search in six vectors indexed by slot minus one, and derives the
 * boundary strings from them: SlotText, ResultText, Field and PlainTexts. A leading "^" marks a
 * text read right to left, and slot 6 holds Codabar texts with their letters A–D; the output forms
 * strip these or report them. TReadCounts counts reads per (slot, text) in a vector whose entries
 * survive Clear.
 */
#include "PageResults.h"

#include <algorithm>

namespace pv {
namespace {

constexpr bool InSlotRange(int slot) noexcept {
    return slot >= 1 && slot <= kResultSlots;
}

// Counted on the text as stored, so a leading "^" is part of it; a text shorter than 2 characters
// gives an empty string.
std::string LastButOne(std::string_view f) {
    return f.size() >= 2 ? std::string(1, f[f.size() - 2]) : std::string();
}

std::string_view WithoutLeadingMark(std::string_view f) {
    return !f.empty() && f.front() == '^' ? f.substr(1) : f;
}

} // namespace

// Every A, B, C and D goes, wherever it stands: "A1C2B" becomes "12".
std::string StripCodabarLetters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != 'A' && c != 'B' && c != 'C' && c != 'D') out += c;
    return out;
}

std::string StripDirectionMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '^') out += c;
    return out;
}

void TPageResults::Clear() {
    for (TSlotTexts& texts : slots_)
        texts.clear();
}

bool TPageResults::Has(int slot, std::string_view text) const {
    if (!InSlotRange(slot)) return false;
    const TSlotTexts& texts = slots_[static_cast<std::size_t>(slot - 1)];
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// An out-of-range slot is dropped silently. An equal text already in the slot is appended again,
// so callers ask Has first.
void TPageResults::Accept(int slot, std::string_view text) {
    if (InSlotRange(slot)) slots_[static_cast<std::size_t>(slot - 1)].emplace_back(text);
}

const TSlotTexts& TPageResults::Texts(int slot) const {
    // A shared empty list, so that an out-of-range slot still yields a valid reference.
    static const TSlotTexts none;
    return InSlotRange(slot) ? slots_[static_cast<std::size_t>(slot - 1)] : none;
}

// Example: texts "12" and "34" give "12:34:"; an empty slot gives an empty string.
std::string TPageResults::SlotText(int slot) const {
    std::string out;
    for (const std::string& t : Texts(slot)) {
        out += t;
        out += ':';
    }
    return out;
}

int TPageResults::Count() const {
    std::size_t n = 0;
    for (const TSlotTexts& texts : slots_)
        n += texts.size();
    return static_cast<int>(n);
}

int TPageResults::Remove(std::string_view text) {
    // Callers take the texts from ResultText, where "^" is gone: a text read right to left is
    // the same text.
    const auto same = [text](const std::string& t) {
        // Example with text "123": "123" and "^123" go, "^^123" stays. remove_if keeps the order
        // of the remaining texts.
        return t == text || (!t.empty() && t.front() == '^' && std::string_view(t).substr(1) == text);
    };
    int removed = 0;
    for (TSlotTexts& texts : slots_) {
        const auto end = std::remove_if(texts.begin(), texts.end(), same);
        removed += static_cast<int>(texts.end() - end);
        texts.erase(end, texts.end());
    }
    return removed;
}

// Example: slot 3 holding "^123" and slot 6 holding "A45B" give "\r\n\r\n123:\r\n\r\n\r\n45:". No
// CR LF follows slot 6.
std::string TPageResults::ResultText() const {
    std::string out;
    for (int slot = 1; slot <= 5; ++slot) {
        out += SlotText(slot);
        out += "\r\n";
    }
    out += StripCodabarLetters(SlotText(6));
    return StripDirectionMarks(out);
}

// Example for slot 6 text "^A123B": kind 6 gives "Y", kind 1 "123", kind 2 "A", kind 3 "3" and
// kind 4 "^A123B". Any slot and kind pair not handled gives an empty string.
std::string TPageResults::Field(int slot, int n, int kind) const {
    const TSlotTexts& texts = Texts(slot);
    if (n < 1 || static_cast<std::size_t>(n) > texts.size()) return {};
    const std::string_view f = texts[static_cast<std::size_t>(n - 1)];
    // Kind 6 is checked before the slot cases, so it takes precedence for slots 3 to 6.
    if (kind == 6 && slot >= 3 && slot <= 6) return !f.empty() && f.front() == '^' ? "Y" : "N";
    switch (slot) {
    case 3:
    case 4:
        if (kind == 1) return LastButOne(f);
        if (kind == 5) return std::string(f);
        break;
    case 5:
        if (kind == 1) return std::string(WithoutLeadingMark(f));
        if (kind == 4) return "*" + std::string(WithoutLeadingMark(f)) + "*";
        break;
    case 6: {
        const std::string_view plain = WithoutLeadingMark(f);
        if (kind == 1)
            return plain.size() >= 2 ? std::string(plain.substr(1, plain.size() - 2)) : std::string();
        if (kind == 2) return plain.empty() ? std::string() : std::string(1, plain.front());
        if (kind == 3) return LastButOne(f);
        if (kind == 4) return std::string(f);
        break;
    }
    default:
        break;
    }
    return {};
}

std::vector<std::string> TPageResults::PlainTexts() const {
    std::vector<std::string> out;
    for (int slot = 1; slot <= kResultSlots; ++slot)
        for (const std::string& t : Texts(slot))
            out.push_back(StripDirectionMarks(slot == 6 ? StripCodabarLetters(t) : t));
    return out;
}

TReadTally TReadCounts::AddRead(int slot, std::string_view text, bool scannedRow) {
    Entry* found = nullptr;
    // The search covers only the entries in use; entries past used_ are left over from earlier
    // searches.
    for (std::size_t i = 0; i < used_ && found == nullptr; ++i)
        if (entries_[i].Slot == slot && entries_[i].Text == text) found = &entries_[i];
    if (found == nullptr) {
        // The vector grows only when every entry is in use; otherwise a left-over entry is reused
        // and assign keeps its string's capacity. The pointer is taken after emplace_back, so
        // growth cannot leave it dangling.
        if (used_ == entries_.size()) entries_.emplace_back();
        found = &entries_[used_++];
        found->Slot = slot;
        found->Tally = {};
        found->Text.assign(text);
    }
    // Example: a first read on a scanned row returns {1, 0}, and a later band read returns {1, 1}.
    // The tally is returned as a copy.
    ++(scannedRow ? found->Tally.Scanned : found->Tally.Band);
    return found->Tally;
}

// Band reads are not counted here, only scanned ones.
int TReadCounts::Count(int slot, std::string_view text) const {
    for (std::size_t i = 0; i < used_; ++i)
        if (entries_[i].Slot == slot && entries_[i].Text == text) return entries_[i].Tally.Scanned;
    return 0;
}

} // namespace pv
