// ZXing-cpp behind the PageReader interface.
#define ZX_USE_UTF8 1
#include "PageReader.h"

#include <ZXing/ReadBarcode.h>

namespace pv::readers {
namespace {

class ZXingReader final : public PageReader {
public:
    // The settings go unused, so rowStep does not change how this reader scans the page.
    explicit ZXingReader(const ReaderSettings&) {
        hints_.setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39 |
                          ZXing::BarcodeFormat::Codabar | ZXing::BarcodeFormat::ITF);
        // With rotation off, only symbols whose bars cross the rows are looked for.
        hints_.setTryRotate(false);
        // The downscaled second pass finds nothing on bilevel scans with thin modules, and
        // merging its results with the first pass is where the packaged 1.4 aborts.
        hints_.setTryDownscale(false);
    }
    std::string_view name() const override { return "ZXing-cpp"; }

    std::vector<Reading> read(const PreparedPage& page) override {
        std::vector<Reading> readings;
        // The view borrows the grey copy as one luminance byte per pixel, page width per row, top
        // row first; nothing is copied, so the page must outlive the call.
        const ZXing::ImageView view(page.grey.data(), page.page->width(), page.page->height(),
                                    ZXing::ImageFormat::Lum);
        // hints_ is built once in the constructor and reused for every page.
        for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints_)) {
            Symbology s;
            switch (r.format()) {
            case ZXing::BarcodeFormat::Code128:
                s = Symbology::Code128;
                break;
            case ZXing::BarcodeFormat::Code39:
                s = Symbology::Code39;
                break;
            case ZXing::BarcodeFormat::Codabar:
                s = Symbology::Codabar;
                break;
            case ZXing::BarcodeFormat::ITF:
                s = Symbology::Interleaved25;
                break;
            default:
                // Any format not named in the switch is skipped.
                continue;
            }
            // Because ZX_USE_UTF8 is defined before the include, text() yields a UTF-8
            // std::string, which goes straight into the Reading.
            readings.push_back({s, r.text()});
        }
        return readings;
    }

private:
    ZXing::DecodeHints hints_;
};

} // namespace

std::unique_ptr<PageReader> MakeZXingReader(const ReaderSettings& settings) {
    return std::make_unique<ZXingReader>(settings);
}

} // namespace pv::readers
