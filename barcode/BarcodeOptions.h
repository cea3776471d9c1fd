#pragma once
// The barcode option word (setup record 15) and the symbology slots. The one definition of
// the option bits: the setup model (OptionsWord) reads and writes the word with these.

#include <cstdint>

namespace pv {

namespace BarcodeOption {
inline constexpr std::uint32_t StopAfterFirst = 0x00000001;
inline constexpr std::uint32_t PunctuationNotValid = 0x00000002;
inline constexpr std::uint32_t CodabarStartA = 0x00000004;
inline constexpr std::uint32_t CodabarStartB = 0x00000008;
inline constexpr std::uint32_t CodabarStartC = 0x00000010;
inline constexpr std::uint32_t CodabarStartD = 0x00000020;
inline constexpr std::uint32_t Code25DropLeadingZero = 0x00001000;
inline constexpr std::uint32_t Code25CheckDigit = 0x00002000;
inline constexpr std::uint32_t Code39CheckDigit = 0x00008000;
inline constexpr std::uint32_t CodabarCheckDigit = 0x00020000;
inline constexpr std::uint32_t AutomaticallyInvert = 0x00040000;
inline constexpr std::uint32_t DeskewLeavesRemnant = 0x00080000;
inline constexpr std::uint32_t SearchWholeDocumentAndCrop = 0x00200000;    // search option 3
inline constexpr std::uint32_t AlwaysSearchWholeDocument = 0x00400000;     // search option 2
inline constexpr std::uint32_t SearchTargetThenWholeDocument = 0x00800000; // search option 1
inline constexpr std::uint32_t SearchTargetAreaOnly = 0x01000000;          // search option 0
inline constexpr std::uint32_t BackgroundIsWhite = 0x02000000;
inline constexpr std::uint32_t Code128 = 0x10000000;
inline constexpr std::uint32_t Code25 = 0x20000000;
inline constexpr std::uint32_t Code39 = 0x40000000;
inline constexpr std::uint32_t Codabar = 0x80000000;

inline constexpr std::uint32_t SearchOptionBits = SearchWholeDocumentAndCrop | AlwaysSearchWholeDocument |
                                                  SearchTargetThenWholeDocument | SearchTargetAreaOnly;
inline constexpr std::uint32_t CodabarStartBits =
    CodabarStartA | CodabarStartB | CodabarStartC | CodabarStartD;
// The four symbologies a setup can enable.
inline constexpr std::uint32_t SymbologyBits = Code128 | Code25 | Code39 | Codabar;
// The top six bits select symbologies; the decoding of one slot replaces them by its own bit.
inline constexpr std::uint32_t SymbologyMask = 0xFC000000;
// Every bit that means something; the others are always written as 0.
inline constexpr std::uint32_t KnownBits = StopAfterFirst | PunctuationNotValid | CodabarStartBits |
                                           Code25DropLeadingZero | Code25CheckDigit | Code39CheckDigit |
                                           CodabarCheckDigit | AutomaticallyInvert | DeskewLeavesRemnant |
                                           SearchOptionBits | BackgroundIsWhite | SymbologyBits;
} // namespace BarcodeOption

// Slots are the symbologies' fixed numbers; 1, 2 and 7 are never active.
inline constexpr int kSlotCode128 = 3;
inline constexpr int kSlotCode25 = 4;
inline constexpr int kSlotCode39 = 5;
inline constexpr int kSlotCodabar = 6;
inline constexpr int kSlotCount = 8; // index 0 unused, 1..7 visited

// The option bit of slot n is 2 to the power (n + 25).
constexpr std::uint32_t SlotBit(int slot) noexcept {
    return (slot >= kSlotCode128 && slot <= kSlotCodabar) ? (std::uint32_t{1} << (slot + 25)) : 0;
}

// Number of width classes a slot's candidates are classified with (0: never active).
constexpr int SlotWidthClasses(int slot) noexcept {
    return slot == kSlotCode128 ? 4 : (slot >= kSlotCode25 && slot <= kSlotCodabar) ? 2 : 0;
}

} // namespace pv
