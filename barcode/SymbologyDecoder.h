#pragma once
// The common interface of the four symbology decoders. Each reads the element letters of one
// row in four steps: find a start pattern and cut out a candidate, find the stop that ends
// it, translate it symbol by symbol, and validate the text. DecodeRow runs the steps over the
// forward letters of a slot and then its backward letters.

#include <string>
#include <string_view>

#include "EngineContext.h"

namespace pv {

// Receives the texts of one row that passed validation, in their output form.
class TReadSink {
public:
    virtual ~TReadSink() = default;
    virtual void Read(int slot, std::string_view text) = 0;
    // Every decoding attempt, with the context's last-error text after it (for diagnostics).
    virtual void Attempt(int /*slot*/, std::string_view /*lastError*/) {}
    // True once the receiver wants no more reads (the search stops after its first text).
    virtual bool Stopped() const noexcept { return false; }
};

class TSymbologyDecoder {
public:
    TSymbologyDecoder() = default;
    TSymbologyDecoder(const TSymbologyDecoder&) = delete;
    TSymbologyDecoder& operator=(const TSymbologyDecoder&) = delete;
    virtual ~TSymbologyDecoder() = default;

    virtual int Slot() const noexcept = 0;

    // Finds the next start in forward (then in backward, setting context.Reversed) and returns
    // the candidate after it; both texts keep only what follows the start. Empty when none.
    virtual std::string_view FindStart(TKCodabar& context, std::string_view& forward,
                                       std::string_view& backward) const = 0;
    // The candidate up to and including its stop; candidate keeps what follows. Empty: none.
    virtual std::string_view FindStop(TKCodabar& context, std::string_view& candidate) const = 0;
    // The decoded text (empty on failure, with context.LastError telling why).
    virtual std::string_view DecodeCandidate(TKCodabar& context, std::string_view letters) const = 0;
    // Length limits, check rules and allowed characters, then the acceptance patterns.
    bool ValidateText(TKCodabar& context, std::string_view text) const;
    // The form in which an accepted text is handed on (check digit removed, "^" when reversed).
    std::string_view OutputForm(TKCodabar& context, std::string_view text) const;

    // Reads every candidate of one slot's letters and hands the accepted texts to sink.
    void DecodeRow(TKCodabar& context, std::string_view forward, std::string_view backward,
                   TReadSink& sink) const;

    // True when FindStart takes whole candidates (the letters up to a blank) off the texts, so
    // that after a read the texts already begin with the next candidate.
    virtual bool TakesWholeCandidates() const noexcept { return false; }

protected:
    virtual bool CheckText(const TKCodabar& context, std::string_view text) const = 0;
    virtual void ApplyOutputOptions(const TKCodabar& /*context*/, std::string& /*text*/) const {}
};

// The decoder of a slot (3 to 6), or nullptr for the slots that are never active.
const TSymbologyDecoder* DecoderForSlot(int slot) noexcept;

// Decodes the enabled slots of the context's current letters in the order Codabar, Code 39,
// Code 2 of 5, Code 128, each with CurrentOptions set to its own symbology.
void DecodeRowLetters(TKCodabar& context, TReadSink& sink);

// The last-error text: what was decoded before the failure, then the error.
inline void SetLastError(TKCodabar& context, std::string_view decoded, std::string_view error) {
    context.LastError.assign(decoded);
    context.LastError.append(error);
}

// True when b is a read backwards, for checking the backward start tables at compile time.
constexpr bool IsReverseOf(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[b.size() - 1 - i]) return false;
    return true;
}

} // namespace pv
