// ZBar behind the PageReader interface.
#include "PageReader.h"

#include <zbar.h>

namespace pv::readers {
namespace {

using namespace zbar;

class ZBarReader final : public PageReader {
public:
    // Every symbology is first switched off through ZBAR_NONE and then only the four the corpus
    // draws are switched on, so ZBar reports no other type.
    explicit ZBarReader(const ReaderSettings& settings) : scanner_(zbar_image_scanner_create()) {
        zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
        for (const zbar_symbol_type_t t : {ZBAR_CODE128, ZBAR_CODE39, ZBAR_CODABAR, ZBAR_I25})
            zbar_image_scanner_set_config(scanner_, t, ZBAR_CFG_ENABLE, 1);
        // Horizontal scan lines every rowStep rows, no vertical scan lines (no rotation).
        zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_Y_DENSITY, settings.rowStep);
        zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_X_DENSITY, 0);
    }
    // The scanner is a raw handle owned by this object; copying is deleted so that no two objects
    // destroy the same scanner.
    ~ZBarReader() override { zbar_image_scanner_destroy(scanner_); }
    ZBarReader(const ZBarReader&) = delete;
    ZBarReader& operator=(const ZBarReader&) = delete;

    std::string_view name() const override { return "ZBar"; }

    std::vector<Reading> read(const PreparedPage& page) override {
        std::vector<Reading> readings;
        zbar_image_t* image = zbar_image_create();
        // Y800 is 8-bit grey with one byte per pixel, which matches the width × height top-down
        // grey copy in PreparedPage.
        zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(image, static_cast<unsigned>(page.page->width()),
                            static_cast<unsigned>(page.page->height()));
        // With a null cleanup handler ZBar only borrows the buffer. The buffer belongs to the
        // caller's page and stays valid until zbar_image_destroy below.
        zbar_image_set_data(image, page.grey.data(), page.grey.size(), nullptr);
        // zbar_scan_image returns the number of symbols found, or a negative value on error; both
        // zero and an error give no readings.
        if (zbar_scan_image(scanner_, image) > 0) {
            for (const zbar_symbol_t* sym = zbar_image_first_symbol(image); sym;
                 sym = zbar_symbol_next(sym)) {
                Symbology s;
                switch (zbar_symbol_get_type(sym)) {
                case ZBAR_CODE128:
                    s = Symbology::Code128;
                    break;
                case ZBAR_CODE39:
                    s = Symbology::Code39;
                    break;
                case ZBAR_CODABAR:
                    s = Symbology::Codabar;
                    break;
                case ZBAR_I25:
                    s = Symbology::Interleaved25;
                    break;
                default:
                    // Inside a for loop, continue still runs zbar_symbol_next, so an unexpected
                    // type is skipped without ending the walk.
                    continue;
                }
                // The data belongs to the symbol inside the image, so it is copied into the
                // Reading's string before the image is destroyed.
                readings.push_back({s, zbar_symbol_get_data(sym)});
            }
        }
        zbar_image_destroy(image);
        return readings;
    }

private:
    zbar_image_scanner_t* scanner_;
};

} // namespace

std::unique_ptr<PageReader> MakeZBarReader(const ReaderSettings& settings) {
    return std::make_unique<ZBarReader>(settings);
}

} // namespace pv::readers
