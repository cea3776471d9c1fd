// Random rows into the run measurement, the width analysis, the candidates and the four
// decoders. The first bytes choose the options and length limits; the rest is the row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "BarRuns.h"
#include "EngineContext.h"
#include "SymbologyDecoder.h"

namespace {

class TCountingSink final : public pv::TReadSink {
public:
    void Read(int, std::string_view text) override { total_ += text.size(); }
    std::size_t total_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 8192) return 0;
    static pv::TKCodabar context; // reused like a page search reuses it from row to row
    const std::uint32_t options =
        (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 8) | 0xF0000000u;
    const auto disabled = static_cast<std::uint32_t>(data[2] & 0x0F) << 28;
    pv::SetSymbologyOptions(context, options & ~disabled);
    context.StartsFound = context.StopsFound = context.DecodesDone = 0;
    context.MinDigits = static_cast<std::uint8_t>(data[3] & 0x0F);
    context.MaxDigits = static_cast<std::uint8_t>(data[3] >> 2);
    context.Diagnostics = (data[2] & 0x10) != 0;
    context.UsePatterns = (data[2] & 0x20) != 0;
    if ((data[2] & 0x40) != 0)
        context.Patterns.SetListA("12??;length=6;A*");
    else
        context.Patterns.SetListA("");

    const std::span<const std::uint8_t> row(data + 4, size - 4);
    pv::ReadRowRuns(row, context.Row);
    if ((data[2] & 0x80) == 0) pv::CloseLastRun(context.Row);
    pv::BuildSequences(context);
    TCountingSink sink;
    pv::DecodeRowLetters(context, sink);

    // The letters of a row are also fed to the decoders as they are.
    const std::string_view letters(reinterpret_cast<const char*>(row.data()), row.size());
    for (int slot = pv::kSlotCode128; slot <= pv::kSlotCodabar; ++slot)
        pv::DecoderForSlot(slot)->DecodeRow(context, letters, letters, sink);
    return 0;
}
