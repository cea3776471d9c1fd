#pragma once
// The texts a page search accepted, per symbology slot, and the read counts that decide the
// acceptance. Both are real lists keyed by (text, slot): a Code 128 or Codabar text may hold
// ":" or "=", so neither a ":"-joined result string nor "name=value" count pairs can carry
// them. The ":"-joined forms exist only at the boundary (ResultText, SlotText).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// Result slots 1 to 6 (slots 1 and 2 are never filled by the decoders).
inline constexpr int kResultSlots = 6;

using TSlotTexts = std::vector<std::string>;
using TSlotResults = std::array<TSlotTexts, kResultSlots>;

class TPageResults {
public:
    // Empties every slot.
    void Clear();

    // True when the slot already holds exactly this text.
    bool Has(int slot, std::string_view text) const;
    void Accept(int slot, std::string_view text);

    // The accepted texts of a slot (1 to 6) in the order of acceptance; empty for other slots.
    const TSlotTexts& Texts(int slot) const;
    const TSlotResults& All() const noexcept { return slots_; }
    void Assign(const TSlotResults& results) { slots_ = results; }

    // The slot's texts each followed by ":", as the sidecar lines and the test window show them.
    std::string SlotText(int slot) const;

    // Number of accepted texts in all slots.
    int Count() const;

    // Removes every accepted text equal to text, or equal to it read right to left ("^" in
    // front), from all slots; returns how many went.
    int Remove(std::string_view text);

    // Slots 1 to 5 each followed by CR LF, then slot 6 without the Codabar start and stop
    // letters A, B, C, D; every "^" removed.
    std::string ResultText() const;

    // The n-th text (from 1) of a slot in the form `kind` asks for; empty when there is none.
    std::string Field(int slot, int n, int kind) const;

    // Every accepted text in slot order, Codabar texts without the letters A–D, all without "^".
    std::vector<std::string> PlainTexts() const;

private:
    TSlotResults slots_;
};

// Reads of the texts not yet accepted during one search. Entries are reused from search to
// search, so counting allocates only for a text longer than any counted before.
// Reads on the rows the row step chose (scanned) are kept apart from reads on the rows it
// skipped, which are only read around the first read of a text (band).
struct TReadTally {
    int Scanned = 0;
    int Band = 0;
    int Total() const noexcept { return Scanned + Band; }
};

class TReadCounts {
public:
    void Clear() noexcept { used_ = 0; }
    // Counts one more read of (text, slot) on a scanned row and returns the scanned count after
    // it (1 for a first read).
    int AddRead(int slot, std::string_view text) { return AddRead(slot, text, true).Scanned; }
    // Counts one more read on a scanned row or a band row and returns both counts after it.
    TReadTally AddRead(int slot, std::string_view text, bool scannedRow);
    // The current count of scanned reads of (text, slot); 0 when it was never read.
    int Count(int slot, std::string_view text) const;
    std::size_t Size() const noexcept { return used_; }

private:
    struct Entry {
        int Slot = 0;
        TReadTally Tally;
        std::string Text;
    };
    std::vector<Entry> entries_;
    std::size_t used_ = 0;
};

// Without the Codabar start and stop letters (every A, B, C, D) and without "^".
std::string StripCodabarLetters(std::string_view text);
std::string StripDirectionMarks(std::string_view text);

} // namespace pv
