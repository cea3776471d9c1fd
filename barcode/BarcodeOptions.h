#pragma once
// The barcode option word (setup record 15) and the symbology slots.

#include <cstdint>

namespace pv {

namespace BarcodeOption {
inline constexpr std::uint32_t StopAfterFirst = 0x1;
inline constexpr std::uint32_t PunctuationNotValid = 0x2;
inline constexpr std::uint32_t Code25DropLeadingZero = 0x1000;
inline constexpr std::uint32_t Code25CheckDigit = 0x2000;
inline constexpr std::uint32_t Code39CheckDigit = 0x8000;
inline constexpr std::uint32_t CodabarCheckDigit = 0x20000;
inline constexpr std::uint32_t BackgroundIsWhite = 0x2000000;
inline constexpr std::uint32_t Code128 = 0x10000000;
inline constexpr std::uint32_t Code25 = 0x20000000;
inline constexpr std::uint32_t Code39 = 0x40000000;
inline constexpr std::uint32_t Codabar = 0x80000000;
// The top six bits select symbologies; the decoding of one slot replaces them by its own bit.
inline constexpr std::uint32_t SymbologyMask = 0xFC000000;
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
