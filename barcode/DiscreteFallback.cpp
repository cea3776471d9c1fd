#include "DiscreteFallback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "CharacterFallback.h"
#include "CodabarDecoder.h"
#include "Code39Decoder.h"
#include "SequenceBuilder.h"

namespace pv {
namespace {

using fallback::kQuietModules;
using fallback::QuietAt;

// Bit k set: element k of a character is wide.
using TMask = std::uint16_t;

constexpr std::size_t kMostElements = 9;
// The narrowest wide element of a character is at least this much wider than its widest
// narrow element; nearer than that, jitter may have swapped them.
constexpr double kLeastSeparation = 1.2;
// Mean wide over mean narrow element of one character: 2 to 3 in print, bars thickened or
// thinned by ink spread on top.
constexpr double kLeastRatio = 1.3;
constexpr double kMostRatio = 4.5;
// No narrow element of a character is wider than this many times its mean narrow width.
constexpr double kNarrowSpread = 2.0;
// The gap between two characters is narrow in print (one module, up to a few); wider than this,
// in the narrow width of the character before it, it is no gap.
constexpr double kWidestGap = 3.5;
// The narrow width of neighbouring characters differs by at most this factor (a module that
// changes along the row changes slowly; the narrow width of one character carries its jitter).
constexpr double kModuleChange = 1.5;

constexpr TMask MaskOf(std::string_view letters) {
    TMask mask = 0;
    for (std::size_t k = 0; k < letters.size(); ++k)
        if (letters[k] == 'B' || letters[k] == 'S') mask = static_cast<TMask>(mask | (1u << k));
    return mask;
}

constexpr TMask Reversed(TMask mask, std::size_t elements) {
    TMask out = 0;
    for (std::size_t k = 0; k < elements; ++k)
        if ((mask & (1u << k)) != 0) out = static_cast<TMask>(out | (1u << (elements - 1 - k)));
    return out;
}

// One two-width code: every character's pattern as printed and met backwards, and the frame
// characters that begin and end a symbol.
template <std::size_t Characters, std::size_t Frames> struct TDiscreteCode {
    std::size_t Elements = 0;
    int FewestWide = 0;
    int MostWide = 0;
    std::array<TMask, Characters> Forward{};
    std::array<TMask, Characters> Backward{};
    std::array<TMask, Frames> ForwardFrames{};
    std::array<TMask, Frames> BackwardFrames{};
    std::array<TMask, 2 * Frames> AnyFrame{}; // either way round: what a symbol begins with in a row
    // Wide bars and wide spaces of every frame character (the same for all of them).
    std::size_t FrameWideBars = 0;
    std::size_t FrameWideSpaces = 0;
};

constexpr std::size_t WideCount(TMask mask, std::size_t elements, std::size_t first) {
    std::size_t count = 0;
    for (std::size_t k = first; k < elements; k += 2)
        count += (mask >> k) & 1u;
    return count;
}

// Sets the wide counts of the frame characters; false when the frames differ in them.
template <class Code> constexpr bool CountFrameWide(Code& code) {
    code.FrameWideBars = WideCount(code.AnyFrame[0], code.Elements, 0);
    code.FrameWideSpaces = WideCount(code.AnyFrame[0], code.Elements, 1);
    for (const TMask mask : code.AnyFrame)
        if (WideCount(mask, code.Elements, 0) != code.FrameWideBars ||
            WideCount(mask, code.Elements, 1) != code.FrameWideSpaces)
            return false;
    return true;
}

constexpr auto MakeCodabar() {
    TDiscreteCode<kCodabarTable.size(), kCodabarTable.size() - kCodabarFirstLetter> code;
    code.Elements = 7;
    code.FewestWide = 2;
    code.MostWide = 3;
    for (std::size_t i = 0; i < kCodabarTable.size(); ++i) {
        code.Forward[i] = MaskOf(kCodabarTable[i].Letters);
        code.Backward[i] = Reversed(code.Forward[i], code.Elements);
    }
    for (std::size_t i = 0; i < code.ForwardFrames.size(); ++i) {
        code.ForwardFrames[i] = code.Forward[kCodabarFirstLetter + i];
        code.BackwardFrames[i] = code.Backward[kCodabarFirstLetter + i];
        code.AnyFrame[2 * i] = code.ForwardFrames[i];
        code.AnyFrame[2 * i + 1] = code.BackwardFrames[i];
    }
    if (!CountFrameWide(code)) throw "Codabar frames differ in their wide elements";
    return code;
}

constexpr auto MakeCode39() {
    TDiscreteCode<kCode39Table.size() + 1, 1> code;
    code.Elements = 9;
    code.FewestWide = 3;
    code.MostWide = 3;
    for (std::size_t i = 0; i < kCode39Table.size(); ++i) {
        code.Forward[i] = MaskOf(kCode39Table[i].Letters);
        code.Backward[i] = Reversed(code.Forward[i], code.Elements);
    }
    code.Forward.back() = MaskOf(kCode39Star);
    code.Backward.back() = Reversed(code.Forward.back(), code.Elements);
    code.ForwardFrames[0] = code.Forward.back();
    code.BackwardFrames[0] = code.Backward.back();
    code.AnyFrame = {code.ForwardFrames[0], code.BackwardFrames[0]};
    if (!CountFrameWide(code)) throw "Code 39 frames differ in their wide elements";
    return code;
}

constexpr auto kCodabar = MakeCodabar();
constexpr auto kCode39 = MakeCode39();

// The widths of a character that its decision looks at: one more than its most wide elements.
constexpr std::size_t kWidestKept = 4;
static_assert(kCodabar.MostWide + 1 <= static_cast<int>(kWidestKept) &&
              kCode39.MostWide + 1 <= static_cast<int>(kWidestKept));
static_assert(kCodabar.Elements >= kWidestKept && kCode39.Elements >= kWidestKept);

// A symbol's direction follows from its first character: no frame character met backwards is
// a frame character as printed.
constexpr bool FramesTellDirection(std::span<const TMask> forward, std::span<const TMask> backward) {
    for (const TMask f : forward)
        for (const TMask b : backward)
            if (f == b) return false;
    return true;
}
static_assert(FramesTellDirection(kCodabar.ForwardFrames, kCodabar.BackwardFrames));
static_assert(FramesTellDirection(kCode39.ForwardFrames, kCode39.BackwardFrames));

bool Contains(std::span<const TMask> masks, TMask mask) {
    return std::find(masks.begin(), masks.end(), mask) != masks.end();
}

struct TCharacter {
    TMask Wide = 0;
    double Narrow = 0; // mean width of the narrow elements
};

// Blur, a threshold and ink take as much from every bar as they give to every space (or the
// other way round), so a character's narrow bars and narrow spaces can differ by more than
// its wide elements differ from them: a narrow bar of one pixel beside a narrow space of five.
// The spread is told from the character itself (every character of both codes has a narrow
// bar and a narrow space, and the narrowest of each is one) and is at most this share of the
// module it leaves: beyond it, a narrow element may be a wide one thinned away.
constexpr double kMostSpread = 0.6;

using TWidths = std::array<double, kMostElements>;

// The character in `widths`, one of `allowed`: its widest elements are its wide ones. Of the
// wide counts the code knows, the one whose split lies clearest (the largest step from the
// narrowest wide to the widest narrow element) and gives an allowed pattern wins. False when
// no split is clear or none gives an allowed pattern.
template <class Code>
bool DecideWidths(const TWidths& widths, const Code& code, std::span<const TMask> allowed, TCharacter& out) {
    const std::size_t elements = code.Elements;
    // The split is decided by the widest MostWide + 1 widths alone: those are kept, widest first.
    std::array<double, kWidestKept> sorted{};
    std::size_t kept = 0;
    for (std::size_t k = 0; k < elements; ++k) {
        const double width = widths[k];
        std::size_t i = kept < kWidestKept ? kept++ : kWidestKept;
        for (; i > 0 && sorted[i - 1] < width; --i)
            if (i < kWidestKept) sorted[i] = sorted[i - 1];
        if (i < kWidestKept) sorted[i] = width;
    }
    double best = 0;
    for (int wide = code.FewestWide; wide <= code.MostWide; ++wide) {
        const auto w = static_cast<std::size_t>(wide);
        const double narrowestWide = sorted[w - 1];
        const double separation = narrowestWide / sorted[w];
        if (separation < kLeastSeparation || separation <= best) continue;
        TMask mask = 0;
        double wideSum = 0;
        double narrowSum = 0;
        for (std::size_t k = 0; k < elements; ++k) {
            if (widths[k] >= narrowestWide) {
                mask = static_cast<TMask>(mask | (1u << k));
                wideSum += widths[k];
            } else {
                narrowSum += widths[k];
            }
        }
        const double narrow = narrowSum / static_cast<double>(elements - w);
        const double ratio = wideSum / static_cast<double>(w) / narrow;
        if (ratio < kLeastRatio || ratio > kMostRatio || sorted[0] > kMostRatio * narrow ||
            sorted[w] > kNarrowSpread * narrow || !Contains(allowed, mask))
            continue;
        best = separation;
        out = {mask, narrow};
    }
    return best > 0;
}

// The character whose elements begin at the bar at `at`, one of `allowed`, decided on its
// widths as measured and, when that fails, on its widths with the spread between its bars and
// its spaces taken out (half the difference of its narrowest bar and narrowest space, given to
// the one and taken from the other).
template <class Code>
bool DecideCharacter(const TBarRatioArray& runs, std::size_t at, const Code& code,
                     std::span<const TMask> allowed, TCharacter& out) {
    const std::size_t elements = code.Elements;
    if (at + elements > runs.size()) return false;
    TWidths widths{};
    double bar = runs[at].Width;
    double space = runs[at + 1].Width;
    for (std::size_t k = 0; k < elements; ++k) {
        widths[k] = runs[at + k].Width;
        double& narrowest = k % 2 == 0 ? bar : space;
        narrowest = std::min(narrowest, widths[k]);
    }
    if (DecideWidths(widths, code, allowed, out)) return true;
    const double spread = (space - bar) / 2.0;
    const double module = (space + bar) / 2.0;
    if (spread == 0 || std::abs(spread) > kMostSpread * module) return false;
    for (std::size_t k = 0; k < elements; ++k)
        widths[k] += k % 2 == 0 ? spread : -spread;
    return DecideWidths(widths, code, allowed, out);
}

bool SimilarNarrow(double a, double b) {
    return a <= kModuleChange * b && b <= kModuleChange * a;
}

void AppendLetters(TMask wide, std::size_t elements, std::string& out) {
    for (std::size_t k = 0; k < elements; ++k)
        out += ElementLetter((wide & (1u << k)) != 0 ? 2 : 1, k % 2 == 0);
}

// The symbol whose first bar (in row order) is the bar at `at`: its letters as the row shows
// them, each character followed by its gap's letter and the last by a blank, and the index of
// the quiet zone after it; 0 when there is none.
template <class Code>
std::size_t SymbolAt(const TBarRatioArray& runs, std::size_t at, const Code& code, std::string& letters) {
    TCharacter character;
    if (!DecideCharacter(runs, at, code, code.AnyFrame, character)) return 0;
    if (at > 0 && !QuietAt(runs, at - 1, character.Narrow)) return 0;
    const bool forward = Contains(code.ForwardFrames, character.Wide);
    const std::span<const TMask> table = forward ? std::span<const TMask>(code.Forward) : code.Backward;
    const std::span<const TMask> frames =
        forward ? std::span<const TMask>(code.ForwardFrames) : code.BackwardFrames;
    letters.clear();
    for (std::size_t first = at;;) {
        AppendLetters(character.Wide, code.Elements, letters);
        const std::size_t gap = first + code.Elements;
        if (QuietAt(runs, gap, character.Narrow)) {
            // The last character before the quiet zone must close the symbol.
            if (first == at || !Contains(frames, character.Wide)) return 0;
            letters += ' ';
            return gap;
        }
        if (runs[gap].Width > kWidestGap * character.Narrow) return 0;
        letters += ElementLetter(1, false);
        TCharacter next;
        if (!DecideCharacter(runs, gap + 1, code, table, next) ||
            !SimilarNarrow(next.Narrow, character.Narrow))
            return 0;
        character = next;
        first = gap + 1;
    }
}

// Every frame character, either way round, has a narrow element among its first three.
template <class Code> constexpr bool NarrowAmongFirstThree(const Code& code) {
    for (const TMask mask : code.AnyFrame)
        if ((mask & 7u) == 7u) return false;
    return true;
}
static_assert(NarrowAmongFirstThree(kCodabar) && NarrowAmongFirstThree(kCode39));

// The first test of the walk along the row, fallback::DiscreteMayBeginAt, is written in whole
// pixels with these numbers.
static_assert(kQuietModules == 5.0 && kNarrowSpread == 2.0 && kMostRatio == 4.5);
static_assert(kCodabar.Elements == 7 && kCode39.Elements > kCodabar.Elements && kCodabar.MostWide == 3 &&
              kCode39.MostWide == 3);

// The widths of the bars (first = 0) or spaces (first = 1) of the character at `at`, widest
// first, in `out`; returns their number.
std::size_t SortedWidths(const TBarRatioArray& runs, std::size_t at, std::size_t elements, std::size_t first,
                         std::array<std::int32_t, kMostElements>& out) {
    std::size_t count = 0;
    for (std::size_t k = first; k < elements; k += 2) {
        const std::int32_t width = runs[at + k].Width;
        std::size_t i = count++;
        for (; i > 0 && out[i - 1] < width; --i)
            out[i] = out[i - 1];
        out[i] = width;
    }
    return count;
}

// Whether a frame character can begin at the bar at `at` after the space before it, on what
// DecideCharacter requires, before the whole decision: every frame character of a code has the
// same number of wide bars and of wide spaces, and a wide element is at least kLeastSeparation
// times any narrow one, so the narrowest wide bar is that much wider than the widest narrow
// bar, and the same for the spaces (on a row of text the strokes after a word gap are of one
// width); the space is kQuietModules mean narrow widths, so at least kQuietModules times the
// narrowest element, and at least kQuietModules times the character's width over (elements +
// (kMostRatio - 1) * wide elements), since the mean wide width is at most kMostRatio mean
// narrow widths.
template <class Code> bool MayBeginFrameAt(const TBarRatioArray& runs, std::size_t at, const Code& code) {
    std::array<std::int32_t, kMostElements> bars{};
    const std::size_t barCount = SortedWidths(runs, at, code.Elements, 0, bars);
    if (bars[code.FrameWideBars - 1] < kLeastSeparation * bars[code.FrameWideBars]) return false;
    std::array<std::int32_t, kMostElements> spaces{};
    const std::size_t spaceCount = SortedWidths(runs, at, code.Elements, 1, spaces);
    if (spaces[code.FrameWideSpaces - 1] < kLeastSeparation * spaces[code.FrameWideSpaces]) return false;
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < code.Elements; ++k)
        sum += runs[at + k].Width;
    const double space = runs[at - 1].Width;
    const double widest = static_cast<double>(code.Elements) + (kMostRatio - 1) * code.MostWide;
    return kQuietModules * std::min(bars[barCount - 1], spaces[spaceCount - 1]) <= space &&
           kQuietModules * static_cast<double>(sum) <= widest * space;
}

// The look for one code along the row: its letters so far and the first run a new symbol of
// it may begin at (after the last symbol found).
struct TLook {
    std::string* Forward = nullptr;
    std::string* Work = nullptr;
    std::size_t Next = 0;
};

template <class Code>
void LookAt(const TBarRatioArray& runs, std::size_t bar, const Code& code, TLook& look) {
    if (look.Forward == nullptr || bar < look.Next || bar + 2 * code.Elements + 1 > runs.size()) return;
    if (bar > 0 && !MayBeginFrameAt(runs, bar, code)) return;
    const std::size_t end = SymbolAt(runs, bar, code, *look.Work);
    if (end == 0) return;
    *look.Forward += *look.Work;
    look.Next = end;
}

} // namespace

void DiscreteCharacterLetters(const TBarRatioArray& runs, std::span<const std::uint32_t> bars,
                              const TCharacterLetters& codabar, const TCharacterLetters& code39) {
    // The backward letters are the work buffers until the end.
    TLook codabarLook{codabar.Forward, codabar.Backward};
    TLook code39Look{code39.Forward, code39.Backward};
    for (TLook* look : {&codabarLook, &code39Look})
        if (look->Forward != nullptr) look->Forward->clear();
    // Two Codabar characters and the gap between them are the fewest runs a symbol of either
    // code has.
    const std::size_t n = runs.size();
    static_assert(fallback::kDiscreteShortestRuns == 2 * kCodabar.Elements + 1);
    for (const std::uint32_t bar : bars) {
        if (bar + fallback::kDiscreteShortestRuns > n) break;
        LookAt(runs, bar, kCodabar, codabarLook);
        LookAt(runs, bar, kCode39, code39Look);
    }
    for (const TCharacterLetters* letters : {&codabar, &code39})
        if (letters->Forward != nullptr) fallback::ReverseLetters(*letters->Forward, *letters->Backward);
}

void DiscreteCharacterLetters(const TBarRatioArray& runs, const TCharacterLetters& codabar,
                              const TCharacterLetters& code39) {
    fallback::TSymbolBeginnings beginnings;
    fallback::FindSymbolBeginnings(runs, 0, beginnings);
    DiscreteCharacterLetters(runs, beginnings.Discrete, codabar, code39);
}

void CodabarCharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward) {
    DiscreteCharacterLetters(runs, {&forward, &backward}, {});
}

void Code39CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward) {
    DiscreteCharacterLetters(runs, {}, {&forward, &backward});
}

} // namespace pv
