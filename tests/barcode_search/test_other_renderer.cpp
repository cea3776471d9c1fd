// Symbols drawn by another renderer: GNU barcode writes them as PostScript and ghostscript
// rasterises them, so the module width, the rounding of every edge to pixels and the ink
// taken from each bar come from someone else's code. Each symbol is rendered at several
// module widths at 200 and 300 dpi, read as a page, upright and turned upside down, and must
// read exactly its own text and nothing else.
#include "BarcodeOptions.h"
#include "PageCorpus.h"
#include "PageIO.h"
#include "PageSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace pv;
using pv::corpus::ScratchFolder;
namespace fs = std::filesystem;

constexpr std::uint32_t kAllFour =
    BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;

// Whether `program` is an executable file in a folder of PATH.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    return false;
}

struct TRendered {
    PageBuffer page;
    std::string error;
};

// The symbol drawn by GNU barcode with a module of `module` pixels at `dpi` and rasterised by
// ghostscript to a Group 4 TIFF.
TRendered Render(const ScratchFolder& scratch, const std::string& encoding, const std::string& data, int dpi,
                 double module) {
    const fs::path tiff = scratch.path() / "scaled.tif";
    if (const std::string why = corpus::RenderWithGnuBarcode(encoding, data, module, dpi, "tiffg4", tiff);
        !why.empty())
        return {{}, data + ": " + why};
    PageLoad load = LoadTiffPage(tiff.string(), 0);
    if (!load.ok()) return {{}, load.error};
    return {std::move(load.page), {}};
}

std::string SearchMessage(const PageBuffer& page) {
    TKCodabar c;
    EXPECT_FALSE(Init(c, 1, 4, 5, 7, 8, 10, 11, 15, 5, 15, 800, kAllFour));
    c.LineStep = 3;
    const PageBitmap view = page.view();
    return Search(c, &view, 100);
}

struct TRendererCase {
    const char* Encoding; // GNU barcode's name of the symbology
    const char* Data;
    const char* Read; // as the search reports it (Codabar without its frame letters)
};

const TRendererCase kCases[] = {
    {"128b", "REQ-4711/X", "REQ-4711/X"}, {"128c", "20260412", "20260412"},
    {"39", "LAB4711", "LAB4711"},         {"i25", "12345678", "12345678"},
    {"cbr", "A31415926B", "31415926"},    {"cbr", "C12:34/5.6+7D", "12:34/5.6+7"},
};

bool RendererInstalled() {
    return OnPath("barcode") && OnPath("gs");
}

TEST(OtherRenderer, SymbolsFromGnuBarcodeAndGhostscriptReadExactly) {
    if (!RendererInstalled())
        GTEST_SKIP() << "GNU barcode and ghostscript are not installed (tools/setup.sh installs them)";
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const double modules[] = {1.75, 2.0, 2.5, 3.0, 4.0};
    for (const TRendererCase& c : kCases) {
        for (const int dpi : {200, 300}) {
            for (const double module : modules) {
                const TRendered rendered = Render(scratch, c.Encoding, c.Data, dpi, module);
                ASSERT_TRUE(rendered.error.empty()) << rendered.error;
                const std::string expected = std::string("1 barcodes found : ") + c.Read + ":";
                EXPECT_EQ(SearchMessage(rendered.page), expected)
                    << c.Data << " at " << module << " px, " << dpi << " dpi, upright";
                EXPECT_EQ(SearchMessage(TurnedPage(rendered.page, 180)), expected)
                    << c.Data << " at " << module << " px, " << dpi << " dpi, upside down";
            }
        }
    }
}

// At a module of 1.5 pixels at 200 dpi ghostscript paints every pixel a bar touches, and some
// narrow spaces close up entirely: such a symbol reads nothing, and never a part of itself.
TEST(OtherRenderer, SymbolsWhoseNarrowSpacesCloseUpReadNothingFalse) {
    if (!RendererInstalled())
        GTEST_SKIP() << "GNU barcode and ghostscript are not installed (tools/setup.sh installs them)";
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    for (const TRendererCase& c : kCases) {
        for (const double module : {1.25, 1.5}) {
            const TRendered rendered = Render(scratch, c.Encoding, c.Data, 200, module);
            ASSERT_TRUE(rendered.error.empty()) << rendered.error;
            const std::string whole = std::string("1 barcodes found : ") + c.Read + ":";
            for (const int turn : {0, 180}) {
                const std::string message = SearchMessage(TurnedPage(rendered.page, turn));
                EXPECT_TRUE(message == whole || message.find("barcodes found") == std::string::npos)
                    << c.Data << " at " << module << " px, turned " << turn << ": " << message;
            }
        }
    }
}

} // namespace
