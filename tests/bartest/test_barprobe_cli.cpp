// barprobe --cli on generated TIFF files: the report text, the JSON lines, the settings and
// the exit status.
#include "BarcodeCheck.h"
#include "BarprobeCli.h"

#include "../support/TempDir.h"
#include "PageCorpus.h"
#include "PageIO.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace pv;
using corpus::Symbology;

struct CliRun {
    int status;
    std::string out, err;
};

// RunBarprobeCli writes its report and its errors to the streams it is given. They are captured
// here as strings along with the exit status.
CliRun RunCli(const QStringList& arguments) {
    std::ostringstream out, err;
    const int status = RunBarprobeCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Page 1: a Code 39 symbol; page 2: a Codabar symbol on a page fed upside down.
std::string TwoPageTiff(const pvtest::TempDir& dir) {
    // Each symbol is drawn at x = 100 over paper rows 40..99. The second page is turned 180
    // degrees, so its Codabar is read right to left: it is stored with "^" and shown as
    // "(Inverted)".
    PageBuffer first(1216, 500, 300, 300), second(1216, 500, 300, 300);
    corpus::DrawRuns(first, corpus::SymbolRuns(Symbology::Code39, "PV12345", 3, 9), 100, 40, 60);
    corpus::DrawRuns(second, corpus::SymbolRuns(Symbology::Codabar, "A12345A", 3, 9), 100, 40, 60);
    second = TurnedPage(second, 180);
    const std::string path = dir.file("scan.tif").toStdString();
    EXPECT_TRUE(WriteTiffG4(path, {&first, &second}));
    return path;
}

// The bits follow from the cases. Code 128 is 0x10000000, Code 25 0x20000000, Code 39 0x40000000
// and Codabar 0x80000000. Both Codabar cases carry 0x4, and StopOnFirstValid adds 0x1.
// UseCheckDigit sets 0x8000 with Code 39 and 0x20000 with Codabar. With Code 25, DropLeadingZeros
// and UseCheckDigit together give 0x3000. The defaults mark Code 128 alone.
TEST(BarcodeCheck, OptionWordFromTheWindowSettings) {
    const struct {
        const char* what;
        TCheckSettings settings;
        std::uint32_t word;
    } cases[] = {
        {"defaults: Code 128 only", TCheckSettings{}, 0x10000000},
        {"Code 25 with its switches",
         [] {
             TCheckSettings s;
             s.Code128 = false;
             s.Code25 = s.DropLeadingZeros = s.UseCheckDigit = true;
             return s;
         }(),
         0x20003000},
        {"Code 39 with check digit",
         [] {
             TCheckSettings s;
             s.Code128 = false;
             s.Code39 = s.UseCheckDigit = true;
             return s;
         }(),
         0x40008000},
        {"Codabar and stop on first",
         [] {
             TCheckSettings s;
             s.Code128 = false;
             s.Codabar = s.StopOnFirstValid = true;
             return s;
         }(),
         0x80000005},
        {"Codabar with check digit",
         [] {
             TCheckSettings s;
             s.Code128 = false;
             s.Codabar = s.UseCheckDigit = true;
             return s;
         }(),
         0x80020004},
        {"none",
         [] {
             TCheckSettings s;
             s.Code128 = false;
             return s;
         }(),
         0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckOptionWord(c.settings), c.word) << c.what;
}

// "^" becomes " (Inverted)" at the end. In the Codabar slot the start letter also becomes " TYPE
// <letter>" and the stop letter is dropped.
TEST(BarcodeCheck, ShownTexts) {
    EXPECT_EQ(ShownText(kSlotCodabar, "^A1234B"), "1234 TYPE A (Inverted)");
    EXPECT_EQ(ShownText(kSlotCodabar, "C99C"), "99 TYPE C");
    EXPECT_EQ(ShownText(kSlotCode128, "^X:1"), "X:1 (Inverted)");
    EXPECT_EQ(ShownText(kSlotCode39, "ABC"), "ABC");
}

TEST(BarprobeCli, ReportTextOfEveryPage) {
    pvtest::TempDir dir;
    const std::string path = TwoPageTiff(dir);
    // --symbologies takes a comma-separated list. Its value may follow as the next argument, as
    // here, or after "=", as in the JSON test.
    const CliRun run = RunCli({"--cli", "--symbologies", "code39,codabar", QString::fromStdString(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    const std::string& out = run.out;
    EXPECT_EQ(out.rfind(path + "\nPage 1 of 2\n  Code 39\n    PV12345\n00", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("\nPage 2 of 2\n  Codabar\n    12345 TYPE A (Inverted)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("^A12345A\t0\n"), std::string::npos) << "read log entries with their counts";
    EXPECT_NE(out.find("\nPage Details Inc: 03, Pg 001\nStart Characters Detected - "), std::string::npos);
    EXPECT_NE(out.find("\nPage Details Inc: 03, Pg 002\n"), std::string::npos);
    // Without --partial the statistics, sequence and partial-barcode headings appear with nothing
    // under them.
    EXPECT_NE(
        out.find("\nBarcode Statistics: \nAll Barcode Sequences: \nPartial Barcodes:\nDecode Time - 03 001:"),
        std::string::npos)
        << "no diagnostics without --partial";
    EXPECT_NE(out.find(" seconds\nPage Dimensions - 03 001:"), std::string::npos);
    EXPECT_NE(out.find("\nSKEW Angle:  "), std::string::npos);
    EXPECT_NE(out.find("\nAspect ratio:"), std::string::npos);
    EXPECT_NE(out.find("\nCoverage: "), std::string::npos);
    // The report closes with "--END OF FILE ", the path and " --\n": 14 + 4 = 18 characters
    // besides the path.
    EXPECT_EQ(out.substr(out.size() - path.size() - 18), "--END OF FILE " + path + " --\n");
}

TEST(BarprobeCli, JsonLinePerPage) {
    pvtest::TempDir dir;
    const std::string path = TwoPageTiff(dir);
    const CliRun run = RunCli(
        {"--cli", "--json", "--symbologies=code39,codabar", "--row-step", "2", QString::fromStdString(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<QJsonObject> pages;
    // Every line of the output must parse as one JSON object on its own, and two pages give
    // exactly two lines.
    for (std::string line; std::getline(lines, line);) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_TRUE(doc.isObject()) << error.errorString().toStdString() << ": " << line;
        pages.push_back(doc.object());
    }
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]["file"].toString().toStdString(), path);
    EXPECT_EQ(pages[0]["page"].toInt(), 1);
    EXPECT_EQ(pages[0]["texts"].toObject()["Code 39"].toArray(), QJsonArray{"PV12345"});
    EXPECT_EQ(pages[0]["message"].toString(), "1 barcodes found : PV12345:");
    // The JSON texts keep the stored form, "^" included, where the report shows "12345 TYPE A
    // (Inverted)".
    EXPECT_EQ(pages[1]["texts"].toObject()["Codabar"].toArray(), QJsonArray{"^A12345A"});
    EXPECT_TRUE(pages[1]["texts"].toObject()["Code 128"].toArray().isEmpty());
    const QJsonObject m = pages[0]["measures"].toObject();
    for (const char* key : {"FirstContentRow", "SecondContentRow", "LeftMargin", "RightMargin",
                            "LastContentRow", "SkewAngle", "AspectRatio", "Coverage"})
        EXPECT_TRUE(m.contains(key)) << key;
    // A left margin of 100 matches the x where the Code 39 symbol was drawn.
    EXPECT_EQ(m["LeftMargin"].toInt(), 100);
    EXPECT_GT(m["Coverage"].toDouble(), 0.0);
    EXPECT_GE(pages[0]["milliseconds"].toDouble(), 0.0);
}

// With document detection the report shows each page's picture, and with the comparison how
// far it is from the page before: the same form twice is identical, another form is not.
TEST(BarprobeCli, DocumentPicturesAndTheirComparison) {
    pvtest::TempDir dir;
    std::vector<PageBuffer> pages;
    // Seeds 5, 5 and 6 give two identical forms followed by a different one, all without symbols.
    for (const std::uint64_t seed : {5u, 5u, 6u}) {
        corpus::PageRecipe recipe;
        recipe.seed = seed;
        recipe.variant = corpus::Variant::NoBarcode;
        recipe.symbolCount = 0;
        pages.push_back(corpus::MakePage(recipe).page);
    }
    const std::string path = dir.file("forms.tif").toStdString();
    ASSERT_TRUE(WriteTiffG4(path, {&pages[0], &pages[1], &pages[2]}));

    const CliRun run =
        RunCli({"--cli", "--document-detection", "--compare-previous", QString::fromStdString(path)});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& out = run.out;
    const std::size_t second = out.find("Page 2 of 3\n"), third = out.find("Page 3 of 3\n");
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    const std::string first = out.substr(0, second);
    EXPECT_EQ(first.find("Comparison with Previous"), std::string::npos)
        << "nothing to compare the first page with";
    std::size_t pictureLines = 0;
    std::istringstream lines(first);
    for (std::string line; std::getline(lines, line);)
        if (line.size() == 34 && line.find_first_not_of(" o:|-+") == std::string::npos) ++pictureLines;
    EXPECT_GE(pictureLines, 100u);
    // For identical pages, the text report shows similarity 1 with 0 skips just before the next
    // page's details. In the JSON, similarity is exactly 1.0.
    EXPECT_NE(out.find("Comparison with Previous - 1 Skips 0\nPage Details Inc: 03, Pg 002"),
              std::string::npos);
    // Only a similarity below 1 starts with "0.", so this finds the third page differing from the
    // second.
    const std::size_t compared = out.find("Comparison with Previous - 0.", third);
    EXPECT_NE(compared, std::string::npos) << "another form";

    const CliRun json = RunCli(
        {"--cli", "--json", "--document-detection", "--compare-previous", QString::fromStdString(path)});
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream jsonLines(json.out);
    std::vector<QJsonObject> objects;
    for (std::string line; std::getline(jsonLines, line);)
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_GE(objects[0]["signatures"].toArray().size(), 100);
    EXPECT_FALSE(objects[0].contains("comparison"));
    EXPECT_EQ(objects[1]["comparison"].toObject()["similarity"].toDouble(), 1.0);
    EXPECT_EQ(objects[1]["comparison"].toObject()["skips"].toInt(), 0);
    EXPECT_LT(objects[2]["comparison"].toObject()["similarity"].toDouble(), 1.0);

    const CliRun plain = RunCli({"--cli", "--json", QString::fromStdString(path)});
    EXPECT_EQ(plain.out.find("signatures"), std::string::npos) << "no picture without document detection";
}

// A missing file and a file that is not an image are each named on stderr and turn the status to
// 2. The readable file after them is still checked: its second page appears in the JSON.
TEST(BarprobeCli, UnreadableFilesAndBadSettingsExitWithStatus2) {
    pvtest::TempDir dir;
    const std::string good = TwoPageTiff(dir);
    const QString text = dir.write("notes.tif", "not an image");
    const CliRun mixed =
        RunCli({"--cli", "--json", dir.file("missing.tif"), text, QString::fromStdString(good)});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_NE(mixed.err.find("missing.tif"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("notes.tif"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.out.find("\"page\":2"), std::string::npos) << "the readable file is still checked";

    // Each bad setting fails with status 2 and an error before any output: stdout stays empty even
    // with a good file given. A row step of 6, a double wide high of 19, an unknown symbology or
    // option, and no file at all are all refused.
    const struct {
        const char* what;
        QStringList arguments;
    } bad[] = {
        {"row step out of range", {"--cli", "--row-step", "6", QString::fromStdString(good)}},
        {"not a number", {"--cli", "--narrow-high", "x", QString::fromStdString(good)}},
        {"double wide high past 18", {"--cli", "--double-wide-high", "19", QString::fromStdString(good)}},
        {"unknown symbology", {"--cli", "--symbologies", "qr", QString::fromStdString(good)}},
        {"unknown option", {"--cli", "--colour", QString::fromStdString(good)}},
        {"no file", {"--cli"}},
    };
    for (const auto& b : bad) {
        const CliRun run = RunCli(b.arguments);
        EXPECT_EQ(run.status, 2) << b.what;
        EXPECT_FALSE(run.err.empty()) << b.what;
        EXPECT_TRUE(run.out.empty()) << b.what;
    }
}

// Help exits 0, lists the options and shows the double wide high range of 1 to 18 with its default
// of 10.
TEST(BarprobeCli, HelpListsTheSettings) {
    const CliRun run = RunCli({"--cli", "--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--narrow-low", "--quad-wide-high", "--row-step", "--symbologies", "--partial", "--json"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_NE(run.out.find("1 to 18 (default 10)"), std::string::npos) << "double wide high";
}

// "none" marks no symbology. The run still succeeds, but no symbology heading appears for either
// page.
TEST(BarprobeCli, NoSymbologyMarkedShowsNoResults) {
    pvtest::TempDir dir;
    const std::string path = TwoPageTiff(dir);
    const CliRun run = RunCli({"--cli", "--symbologies", "none", QString::fromStdString(path)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("  Code 39"), std::string::npos);
    EXPECT_EQ(run.out.find("  Codabar"), std::string::npos);
}

} // namespace
