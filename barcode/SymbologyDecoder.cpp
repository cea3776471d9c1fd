#include "SymbologyDecoder.h"

#include "CharacterFallback.h"
#include "CodabarDecoder.h"
#include "Code128Decoder.h"
#include "Code25Decoder.h"
#include "Code25Fallback.h"
#include "Code39Decoder.h"
#include "DiscreteFallback.h"
#include "TextPos.h"

namespace pv {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// The letters of a row decided character by character for the slot, in place of the learned
// width classes; false for a slot that has no such reading.
bool CharacterLetters(int slot, TKCodabar& context, std::string& forward, std::string& backward) {
    const TBarRatioArray& runs = context.Row.Runs;
    TDecodeScratch& scratch = context.Scratch;
    if (!scratch.BeginningsReady) {
        fallback::FindSymbolBeginnings(runs, context.Row.PaddingBits, scratch.Beginnings);
        scratch.BeginningsReady = true;
    }
    const fallback::TSymbolBeginnings& beginnings = scratch.Beginnings;
    switch (slot) {
    case kSlotCode128:
        Code128CharacterLetters(runs, beginnings.Code128, forward, backward);
        return true;
    case kSlotCode25:
        Code25CharacterLetters(runs, context.Row.PaddingBits, beginnings.Code25, forward, backward);
        return true;
    case kSlotCode39:
        if (!scratch.Code39FallbackReady) {
            DiscreteCharacterLetters(runs, beginnings.Discrete, {}, {&forward, &backward});
            return true;
        }
        forward.assign(scratch.Code39FallbackForward);
        backward.assign(scratch.Code39FallbackBackward);
        return true;
    case kSlotCodabar: {
        // Code 39 comes next: its letters are looked for in the same pass along the row.
        const bool code39 = context.SlotEnabled[static_cast<std::size_t>(kSlotCode39)];
        DiscreteCharacterLetters(
            runs, beginnings.Discrete, {&forward, &backward},
            code39 ? TCharacterLetters{&scratch.Code39FallbackForward, &scratch.Code39FallbackBackward}
                   : TCharacterLetters{});
        scratch.Code39FallbackReady = code39;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

bool TSymbologyDecoder::ValidateText(TKCodabar& context, std::string_view text) const {
    if (!CheckText(context, text)) return false;
    if (context.UsePatterns && !context.Patterns.MatchPatterns(text, 1)) {
        --context.StopsFound;
        return false;
    }
    return true;
}

std::string_view TSymbologyDecoder::OutputForm(TKCodabar& context, std::string_view text) const {
    std::string& output = context.Scratch.Output;
    output.assign(text);
    ApplyOutputOptions(context, output);
    if (context.Reversed) output.insert(output.begin(), '^');
    return output;
}

void TSymbologyDecoder::DecodeRow(TKCodabar& context, std::string_view forward, std::string_view backward,
                                  TReadSink& sink) const {
    const int slot = Slot();
    context.CurrentOptions = (context.Options & ~BarcodeOption::SymbologyMask) | SlotBit(slot);
    if (Trim(forward).empty()) return;

    // The backward letters are taken up once the forward letters are used up. Their last
    // candidate has its blank in front of it, so the end of the text ends it as well.
    std::string_view fwd = forward;
    std::string_view bwd;
    bool backwardLoaded = false;
    while (true) {
        if (fwd.empty() && !backwardLoaded) {
            std::string& ended = context.Scratch.Backward;
            ended.assign(backward);
            ended += ' ';
            bwd = ended;
            backwardLoaded = true;
        }
        if (fwd.empty() && bwd.empty()) break;
        std::string_view candidate = FindStart(context, fwd, bwd);
        if (Trim(candidate).empty()) {
            if (backwardLoaded) break;
            fwd = {}; // nothing more in the forward letters: read the backward ones
            continue;
        }
        const std::string_view read = Trim(FindStop(context, candidate));
        if (read.empty() || read.find(' ') != std::string_view::npos) continue;
        const std::string_view text = DecodeCandidate(context, read);
        sink.Attempt(slot, context.LastError);
        if (text.empty() || !ValidateText(context, text)) continue;
        ++context.DecodesDone;
        sink.Read(slot, OutputForm(context, text));
        if (sink.Stopped()) return;
        // The rest of a candidate whose symbol has been read holds no other symbol; searching
        // it again would find starts inside the data (above all "bsbs" of Code 2 of 5).
        if (TakesWholeCandidates()) continue;
        std::string_view& searched = context.Reversed ? bwd : fwd;
        const auto end = searched.find(' ');
        searched = end == std::string_view::npos ? std::string_view{} : searched.substr(end + 1);
    }
}

const TSymbologyDecoder* DecoderForSlot(int slot) noexcept {
    static const TCode128Decoder code128;
    static const TCode25Decoder code25;
    static const TCode39Decoder code39;
    static const TCodabarDecoder codabar;
    switch (slot) {
    case kSlotCode128:
        return &code128;
    case kSlotCode25:
        return &code25;
    case kSlotCode39:
        return &code39;
    case kSlotCodabar:
        return &codabar;
    default:
        return nullptr;
    }
}

void DecodeRowLetters(TKCodabar& context, TReadSink& sink) {
    context.Scratch.Code39FallbackReady = false;
    context.Scratch.BeginningsReady = false;
    for (const int slot : {kSlotCodabar, kSlotCode39, kSlotCode25, kSlotCode128}) {
        if (sink.Stopped()) return;
        if (!context.SlotEnabled[static_cast<std::size_t>(slot)]) continue;
        const auto index = static_cast<std::size_t>(slot);
        const int decodesBefore = context.DecodesDone;
        DecoderForSlot(slot)->DecodeRow(context, context.Letters.Forward[index],
                                        context.Letters.Backward[index], sink);
        if (context.DecodesDone != decodesBefore || sink.Stopped()) continue;
        // Nothing of this symbology read with the row's learned width classes: decide each
        // character on its own. The start and stop counts stay those of the first pass, so the
        // message of a page on which nothing is read is the same as without this second look.
        TDecodeScratch& scratch = context.Scratch;
        if (!CharacterLetters(slot, context, scratch.FallbackForward, scratch.FallbackBackward) ||
            scratch.FallbackForward.empty())
            continue;
        const int starts = context.StartsFound;
        const int stops = context.StopsFound;
        DecoderForSlot(slot)->DecodeRow(context, scratch.FallbackForward, scratch.FallbackBackward, sink);
        context.StartsFound = starts;
        context.StopsFound = stops;
    }
}

} // namespace pv
