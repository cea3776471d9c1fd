// Our own engine behind the PageReader interface: the page search with the test program's
// default settings, all four symbologies, the whole page, no rotation.
#include "PageReader.h"

#include "PageSearch.h"

namespace pv::readers {
namespace {

class EngineReader final : public PageReader {
public:
    // LineStep and FalsePositiveLines are assigned after Init, so these two fields end with the
    // caller's values whatever Init put there.
    explicit EngineReader(const ReaderSettings& settings) {
        Init(context_, 1, 4, 5, 7, 8, 10, 11, 15, 5, 10, 800,
             BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar);
        context_.LineStep = settings.rowStep;
        context_.FalsePositiveLines = settings.falsePositiveLines;
    }
    std::string_view name() const override { return "PageVane"; }

    // Each call searches again with the same context and then collects the texts of the four
    // result slots, the Code25 slot giving Interleaved25. A text may still carry the engine's "^"
    // mark; NormaliseText removes it before scoring.
    std::vector<Reading> read(const PreparedPage& page) override {
        const PageBitmap view = page.page->view();
        Search(context_, &view, 100);
        std::vector<Reading> readings;
        const std::pair<int, Symbology> slots[] = {{kSlotCode128, Symbology::Code128},
                                                   {kSlotCode25, Symbology::Interleaved25},
                                                   {kSlotCode39, Symbology::Code39},
                                                   {kSlotCodabar, Symbology::Codabar}};
        for (const auto& [slot, symbology] : slots)
            for (const std::string& text : context_.Results.Texts(slot))
                readings.push_back({symbology, text});
        return readings;
    }

private:
    // Holds the search settings and the results of the latest Search, from which read takes its
    // texts.
    TKCodabar context_;
};

} // namespace

std::unique_ptr<PageReader> MakeEngineReader(const ReaderSettings& settings) {
    return std::make_unique<EngineReader>(settings);
}

} // namespace pv::readers
