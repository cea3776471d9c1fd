#include "DiscreteFallback.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "CharacterFallback.h"
#include "CodabarDecoder.h"
#include "Code39Decoder.h"
#include "SequenceBuilder.h"

namespace pv {
namespace {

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
};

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
    return code;
}

constexpr auto kCodabar = MakeCodabar();
constexpr auto kCode39 = MakeCode39();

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

// The character whose elements begin at `at`, one of `allowed`: its widest elements are its
// wide ones. Of the wide counts the code knows, the one whose split lies clearest (the largest
// step from the narrowest wide to the widest narrow element) and gives an allowed pattern
// wins. False when no split is clear or none gives an allowed pattern.
template <class Code>
bool DecideCharacter(const TBarRatioArray& runs, std::size_t at, const Code& code,
                     std::span<const TMask> allowed, TCharacter& out) {
    const std::size_t elements = code.Elements;
    if (at + elements > runs.size()) return false;
    std::array<std::int32_t, kMostElements> sorted{};
    for (std::size_t k = 0; k < elements; ++k)
        sorted[k] = runs[at + k].Width;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(elements), std::greater<>());
    double best = 0;
    for (int wide = code.FewestWide; wide <= code.MostWide; ++wide) {
        const auto w = static_cast<std::size_t>(wide);
        const std::int32_t narrowestWide = sorted[w - 1];
        const double separation = static_cast<double>(narrowestWide) / sorted[w];
        if (separation < kLeastSeparation || separation <= best) continue;
        TMask mask = 0;
        double wideSum = 0;
        double narrowSum = 0;
        for (std::size_t k = 0; k < elements; ++k) {
            const std::int32_t width = runs[at + k].Width;
            if (width >= narrowestWide) {
                mask = static_cast<TMask>(mask | (1u << k));
                wideSum += width;
            } else {
                narrowSum += width;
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

// Whether the space before the bar at `at` can be a quiet zone for the character that would
// begin there: kQuietModules times its mean narrow width. A narrow element is at most
// kNarrowSpread times that width, and one of the first three elements of a frame character
// is narrow, so the space must be at least kQuietModules / kNarrowSpread times the narrowest
// of them. Most bars of a row of text end here after a few integer operations.
bool MayBeQuietBefore(const TBarRatioArray& runs, std::size_t at) {
    static_assert(kQuietModules == 5.0 && kNarrowSpread == 2.0);
    const std::int64_t narrowest = std::min({runs[at].Width, runs[at + 1].Width, runs[at + 2].Width});
    return 2 * static_cast<std::int64_t>(runs[at - 1].Width) >= 5 * narrowest;
}

// Whether a frame character can begin at the bar at `at` after the space before it, on what
// DecideCharacter requires, without sorting: the space is kQuietModules mean narrow widths, so
// at least kQuietModules times the narrowest element, and at least kQuietModules times the
// character's width over (elements + (kMostRatio - 1) * wide elements), since the mean wide
// width is at most kMostRatio mean narrow widths; and a frame character has wide and narrow
// bars and wide and narrow spaces, so its widest bar (and space) is at least kLeastSeparation
// times its narrowest. Most word gaps of a row of text end here.
template <class Code> bool MayBeginFrameAt(const TBarRatioArray& runs, std::size_t at, const Code& code) {
    // The bars first: on a row of text they are strokes of one width.
    std::int32_t leastBar = runs[at].Width;
    std::int32_t mostBar = leastBar;
    for (std::size_t k = 2; k < code.Elements; k += 2) {
        leastBar = std::min(leastBar, runs[at + k].Width);
        mostBar = std::max(mostBar, runs[at + k].Width);
    }
    if (mostBar < kLeastSeparation * leastBar) return false;
    const std::int32_t space = runs[at - 1].Width;
    std::int32_t leastSpace = space;
    std::int32_t mostSpace = 0;
    std::int64_t sum = 0;
    for (std::size_t k = 1; k < code.Elements; k += 2) {
        leastSpace = std::min(leastSpace, runs[at + k].Width);
        mostSpace = std::max(mostSpace, runs[at + k].Width);
        sum += runs[at + k].Width + runs[at + k - 1].Width;
    }
    sum += runs[at + code.Elements - 1].Width;
    const double widest = static_cast<double>(code.Elements) + (kMostRatio - 1) * code.MostWide;
    return mostSpace >= kLeastSeparation * leastSpace &&
           kQuietModules * std::min(leastBar, leastSpace) <= space &&
           kQuietModules * static_cast<double>(sum) <= widest * space;
}

template <class Code>
void CharacterLetters(const TBarRatioArray& runs, const Code& code, std::string& forward,
                      std::string& backward) {
    forward.clear();
    std::string& letters = backward; // work buffer until the end
    const std::size_t n = runs.size();
    // Two characters and the gap between them.
    const std::size_t shortest = 2 * code.Elements + 1;
    std::size_t at = 0;
    while (at + shortest <= n) {
        const std::size_t bar = at;
        if (runs[bar].IsBar == 0) {
            ++at;
            continue;
        }
        at += 2;
        if (bar > 0 && (!MayBeQuietBefore(runs, bar) || !MayBeginFrameAt(runs, bar, code))) continue;
        const std::size_t end = SymbolAt(runs, bar, code, letters);
        if (end == 0) continue;
        forward += letters;
        at = end;
    }
    backward.assign(forward.rbegin(), forward.rend());
}

} // namespace

void CodabarCharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward) {
    CharacterLetters(runs, kCodabar, forward, backward);
}

void Code39CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward) {
    CharacterLetters(runs, kCode39, forward, backward);
}

} // namespace pv
