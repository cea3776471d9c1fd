// Batch decoding on generated pages with the real engine, the real imaging library and real
// folders: what each page becomes, the names, sidecars and written pages, and the mends (no
// page lost, unsafe texts, engine lists, copies from the batch page, unique problem stamps,
// pages without resolution, upright output).
#include "AsNobody.h"
#include "DecodeFixture.h"
#include "ImageNaming.h"
#include "PageFiles.h"
#include "SidecarFiles.h"
#include "UnfinishedBatch.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pv::DecodedPage;
using pvtest::DecodeStation;
using pvtest::DrawnSymbol;
using pvtest::PageWith;
using Sym = pv::corpus::Symbology;

// Turns an outcome into the lowercase word that the PageCase table uses, so a mismatch prints
// readable names. Any value outside the four gives "?".
const char* OutcomeName(DecodedPage::Outcome o) {
    switch (o) {
    case DecodedPage::Outcome::Decoded:
        return "decoded";
    case DecodedPage::Outcome::Problem:
        return "problem";
    case DecodedPage::Outcome::Blank:
        return "blank";
    case DecodedPage::Outcome::Failed:
        return "failed";
    }
    return "?";
}

// The default decode options with one bit cleared. The case that uses this mask expects an "Image
// Inverted." problem.
constexpr std::uint32_t kNoInvert = pvtest::kDecodeOptions & ~0x00040000u;
// The default options with one bit cleared and another set, used by the case where a barcode low
// on the page is not found.
constexpr std::uint32_t kTargetOnly = (pvtest::kDecodeOptions & ~0x00800000u) | 0x01000000u;
// The default options with the same bit cleared as kTargetOnly and a different bit set, used by
// the blank-page case.
constexpr std::uint32_t kCrop = (pvtest::kDecodeOptions & ~0x00800000u) | 0x00200000u;

// One row of the table test. records maps a setup record number to its value for the station,
// labels maps a document label to its file code for Decode, and outcome is compared against
// OutcomeName.
struct PageCase {
    const char* what;
    QMap<int, QString> records;
    std::function<pv::PageBuffer()> page;
    QMap<QString, QString> labels;
    const char* outcome;
    // decoded: the names (without stamp and extension) written to the Decoded Directory, in any
    // order, ".asa"/".scn" spelled out; problem: words the problem text holds
    QStringList expected;
};

// The name without its 10-digit stamp ("1234567~BT1" for "1234567~BT100A1B2C3D4.tif").
QString Unstamped(const QString& fileName) {
    // Matches exactly ten uppercase hex digits just before a lowercase extension at the end. For
    // "1234567~BT100A1B2C3D4.tif" it removes "00A1B2C3D4" and leaves "1234567~BT1.tif". A name
    // without such a run comes back unchanged.
    static const QRegularExpression stamp(QStringLiteral("[0-9A-F]{10}(\\.[a-z]+)$"));
    QString name = fileName;
    return name.replace(stamp, QStringLiteral("\\1"));
}

TEST(DecodeImages, EachPageBecomesTheFilesItsBarcodesAsk) {
    // Wraps a symbol list into a page factory, so each case draws its page afresh inside the loop.
    const auto one = [](std::vector<DrawnSymbol> symbols) { return [symbols] { return PageWith(symbols); }; };
    const std::vector<PageCase> cases = {
        {"one request barcode", {}, one({{Sym::Code128, "1234567"}}), {}, "decoded", {"1234567~BT1.tif"}},
        {"a document barcode adds the file code and page",
         {},
         one({{Sym::Code128, "1234567"}, {Sym::Code128, "DOC-X-2", 100, 400}}),
         {{"doc-x", "XY"}},
         "decoded",
         {"1234567-XY+2~BT1.tif"}},
        {"Codabar, named without its start and stop letters",
         {},
         one({{Sym::Codabar, "A7654321B"}}),
         {},
         "decoded",
         {"7654321~BT1.tif"}},
        {"two barcodes with Auto Accept All Barcodes: two images",
         {{25, "yes"}},
         one({{Sym::Code128, "1234567"}, {Sym::Code128, "7654321", 100, 400}}),
         {},
         "decoded",
         {"1234567~BT1.tif", "7654321~BT1.tif", "N.scn"}},
        {"two barcodes with Alias Allowed Barcodes: an image and an alias",
         {{32, "yes"}},
         one({{Sym::Code128, "1234567"}, {Sym::Code128, "7654321", 100, 400}}),
         {},
         "decoded",
         {"N.tif", "A.asa", "N.scn"}},
        {"two barcodes with neither",
         {},
         one({{Sym::Code128, "1234567"}, {Sym::Code128, "7654321", 100, 400}}),
         {},
         "problem",
         {"2 barcodes found"}},
        {"two document barcodes",
         {},
         one({{Sym::Code128, "1234567"},
              {Sym::Code128, "DOC-X-2", 100, 400},
              {Sym::Code128, "DOC-Y-1", 100, 250}}),
         {{"DOC-X", "XY"}, {"DOC-Y", "YZ"}},
         "problem",
         {"Multiple Document types detected."}},
        {"no barcode", {}, one({}), {}, "problem", {"No acceptable barcodes found."}},
        {"a slash cannot name a file (mend 2)",
         {},
         one({{Sym::Code128, "AB/12"}}),
         {},
         "problem",
         {"\"AB/12\"", "path separator"}},
        {"a colon stays in the name (mend 3)",
         {},
         one({{Sym::Code128, "AB:12"}}),
         {},
         "decoded",
         {"AB:12~BT1.tif"}},
        {"target area only, barcode low on the page",
         {{15, QString::number(kTargetOnly)}},
         one({{Sym::Code128, "1234567", 100, 1300}}),
         {},
         "problem",
         {"No acceptable barcodes found."}},
        {"target area then whole page, barcode low on the page",
         {},
         one({{Sym::Code128, "1234567", 100, 1300}}),
         {},
         "decoded",
         {"1234567~BT1.tif"}},
        {"sideways page without Automatically Invert",
         {{15, QString::number(kNoInvert)}},
         [] {
             return pv::TurnedPage(PageWith({{Sym::Code128, "1234567"}}), 90);
         },
         {},
         "problem",
         {"Image Inverted."}},
        {"blank page when cropping to the content",
         {{15, QString::number(kCrop)}},
         [] { return pv::PageBuffer(1200, 1700, 200, 200); },
         {},
         "blank",
         {}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own station, so files written by one case never count toward the
        // next.
        DecodeStation station(c.records);
        ASSERT_TRUE(station.usable()) << station.loadMessage().toStdString();
        ASSERT_TRUE(station.WriteBatch({c.page()}));
        const pv::DecodeBatchResult result =
            station.Decode(pv::DecodeSource{station.batchFile(), true}, c.labels);
        ASSERT_TRUE(result.decoded) << result.error.toStdString();
        ASSERT_EQ(result.pages.size(), 1u);
        const DecodedPage& page = result.pages.front();
        EXPECT_STREQ(OutcomeName(page.outcome), c.outcome) << page.text.toStdString() << "\n"
                                                           << station.log().join('\n').toStdString();
        const QStringList decoded = station.entries("Decoded");
        const QStringList problems = station.entries("Problems");
        if (std::string(c.outcome) == "decoded") {
            EXPECT_TRUE(problems.isEmpty()) << problems.join(' ').toStdString();
            EXPECT_EQ(decoded.size(), c.expected.size()) << decoded.join(' ').toStdString();
            // Only .tif and .asa entries of the expected list are counted as names. A .scn file
            // lands in the Decoded Directory but is not among page.names, so the "Auto Accept"
            // case expects three folder entries and two names.
            EXPECT_EQ(page.names.size(), c.expected.filter(QRegularExpression("\\.(tif|asa)$")).size());
            for (const QString& name : page.names)
                EXPECT_TRUE(decoded.contains(name)) << name.toStdString();
            QStringList unstamped;
            for (const QString& name : decoded)
                unstamped << Unstamped(name);
            for (const QString& want : c.expected) {
                // "N." and "A." entries stand for names the table does not spell out. They still
                // count toward the folder size checked above.
                if (want.startsWith("N.") || want.startsWith("A.")) continue; // checked below
                EXPECT_TRUE(unstamped.contains(want))
                    << want.toStdString() << " in " << unstamped.join(' ').toStdString();
            }
        } else if (std::string(c.outcome) == "problem") {
            EXPECT_TRUE(decoded.isEmpty()) << decoded.join(' ').toStdString();
            for (const QString& word : c.expected)
                EXPECT_TRUE(page.text.contains(word))
                    << word.toStdString() << " in " << page.text.toStdString();
            // A problem page leaves exactly two files, its image and its sidecar. problemFile is
            // expected to be the last of them as entries() lists them.
            ASSERT_EQ(problems.size(), 2) << problems.join(' ').toStdString();
            EXPECT_EQ(page.problemFile, problems.last());
            EXPECT_EQ(QFileInfo(problems.first()).completeBaseName(),
                      QFileInfo(problems.last()).completeBaseName())
                << "image and sidecar share their stamp";
        } else {
            // A blank page writes nothing to either folder.
            EXPECT_TRUE(decoded.isEmpty() && problems.isEmpty()) << "a blank page is dropped";
            EXPECT_EQ(page.text, "Blank Document");
        }
    }
}

TEST(DecodeImages, SeveralBarcodesWriteEachImageFromTheBatchPageAndTheSidecarFirst) {
    DecodeStation withCopies({{25, "yes"}});
    ASSERT_TRUE(
        withCopies.WriteBatch({PageWith({{Sym::Code128, "1234567"}, {Sym::Code128, "7654321", 100, 400}})}));
    const pv::DecodeBatchResult copies = withCopies.Decode();
    ASSERT_EQ(copies.pages.size(), 1u);
    const DecodedPage& page = copies.pages.front();
    // With record 25 set, the two barcodes give two image names for the one page.
    ASSERT_EQ(page.names.size(), 2) << page.text.toStdString();
    // The first name carries the sidecar: the result text of the search, six lines, the last
    // without a line break.
    const QString sidecar = withCopies.folder("Decoded") + pv::SidecarName(page.names.first());
    QFile file(sidecar);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << sidecar.toStdString();
    const QByteArray text = file.readAll();
    // Six lines give five CR LF pairs, because the last line has no break.
    EXPECT_EQ(text.count("\r\n"), 5) << text.toStdString();
    EXPECT_TRUE(text.contains("1234567:") && text.contains("7654321:")) << text.toStdString();
    // Both images hold the same upright picture.
    const pvtest::WrittenPage a =
        pvtest::ReadWritten(withCopies.folder("Decoded") + page.names[0], withCopies.setup());
    const pvtest::WrittenPage b =
        pvtest::ReadWritten(withCopies.folder("Decoded") + page.names[1], withCopies.setup());
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.text, b.text);

    // The alias file names the image; its own name has a stamp of its own.
    DecodeStation withAlias({{32, "yes"}});
    ASSERT_TRUE(
        withAlias.WriteBatch({PageWith({{Sym::Code128, "1234567"}, {Sym::Code128, "7654321", 100, 400}})}));
    const pv::DecodeBatchResult aliased = withAlias.Decode();
    ASSERT_EQ(aliased.pages.front().names.size(), 2);
    const QString image = aliased.pages.front().names[0];
    const QString alias = aliased.pages.front().names[1];
    ASSERT_TRUE(alias.endsWith(".asa")) << alias.toStdString();
    QFile aliasFile(withAlias.folder("Decoded") + alias);
    ASSERT_TRUE(aliasFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(aliasFile.readAll(), (image + "\r\n").toUtf8());
    // Compares the first 13 characters after the tilde, where the stamp sits, so the alias and the
    // image it names must carry different stamps.
    EXPECT_NE(alias.section('~', 1).left(13), image.section('~', 1).left(13)) << "its own stamp";
}

// With record 25 set, the page still decodes under its usable barcode. The text with a slash is
// dropped from the names, yet it is also reported through a problem file whose sidecar holds it.
TEST(DecodeImages, AFurtherTextThatCannotNameAFileSendsAProblemPageListingIt) {
    DecodeStation station({{25, "yes"}});
    ASSERT_TRUE(station.WriteBatch(
        {PageWith({{Sym::Code128, "1234567", 100, 400}, {Sym::Code128, "AB/12", 100, 100}})}));
    const pv::DecodeBatchResult result = station.Decode();
    const DecodedPage& page = result.pages.front();
    EXPECT_EQ(page.outcome, DecodedPage::Outcome::Decoded);
    ASSERT_EQ(page.names.size(), 1) << page.names.join(' ').toStdString();
    EXPECT_TRUE(page.names.first().startsWith("1234567~")) << page.names.first().toStdString();
    EXPECT_FALSE(page.problemFile.isEmpty());
    EXPECT_TRUE(page.text.contains("\"AB/12\"")) << page.text.toStdString();
    QFile sidecar(station.folder("Problems") + pv::SidecarName(page.problemFile));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sidecar.readAll().contains("AB/12"));
}

struct TurnCase {
    const char* what;
    int fedTurn; // how the page went through the scanner, clockwise
};

// Feeds the same upright page turned 0, 90, -90 and 180 degrees, and expects every written page
// portrait, readable left to right and in Group 4.
TEST(DecodeImages, SidewaysAndUpsideDownPagesAreWrittenUpright) {
    const std::vector<TurnCase> cases = {
        {"upright", 0}, {"turned clockwise", 90}, {"turned counter-clockwise", -90}, {"upside down", 180}};
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeStation station;
        const pv::PageBuffer upright = PageWith({{Sym::Code128, "1234567"}});
        ASSERT_TRUE(station.WriteBatch({pv::TurnedPage(upright, c.fedTurn)}));
        const pv::DecodeBatchResult result = station.Decode();
        ASSERT_EQ(result.pages.size(), 1u);
        const DecodedPage& page = result.pages.front();
        ASSERT_EQ(page.outcome, DecodedPage::Outcome::Decoded) << page.text.toStdString() << "\n"
                                                               << station.log().join('\n').toStdString();
        const pvtest::WrittenPage written =
            pvtest::ReadWritten(station.folder("Decoded") + page.names.first(), station.setup());
        EXPECT_EQ(written.pages, 1);
        EXPECT_EQ(written.compression, COMPRESSION_CCITTFAX4);
        EXPECT_GT(written.height, written.width) << "a portrait page comes out portrait";
        if (c.fedTurn == 0) {
            // Checked only for the unturned page, within 2 rows: the written height is the
            // original height less the 100 rows above the barcode.
            EXPECT_NEAR(written.height, upright.height() - 100, 2)
                << "cut above the first content row (the barcode's top) and written from the first row";
        }
        EXPECT_EQ(written.text, "1234567") << "the barcode reads in the top zone of the written page";
        EXPECT_TRUE(written.forward) << "and reads left to right: the page is upright";
        // Only the quarter turns log the sideways message; the half turn is righted without it.
        if (c.fedTurn == 90 || c.fedTurn == -90) {
            EXPECT_TRUE(station.log().join('\n').contains("Image assumed to be sideways."))
                << station.log().join('\n').toStdString();
        }
    }
}

// The half-turned page with the invert option cleared becomes a problem page.
TEST(DecodeImages, AnInvertedPageSidecarHasEightLinesOpenedByTheResults) {
    DecodeStation station({{15, QString::number(kNoInvert)}});
    ASSERT_TRUE(station.WriteBatch({pv::TurnedPage(PageWith({{Sym::Code128, "1234567"}}), 180)}));
    const pv::DecodeBatchResult result = station.Decode();
    const DecodedPage& page = result.pages.front();
    ASSERT_EQ(page.outcome, DecodedPage::Outcome::Problem);
    QFile sidecar(station.folder("Problems") + pv::SidecarName(page.problemFile));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sidecar.readAll().split('\n');
    // Splitting on LF after eight CR LF lines leaves a ninth, empty piece.
    ASSERT_EQ(lines.size(), 9) << "8 lines each ended by CR LF";
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
    EXPECT_EQ(lines[2], "1234567:\r") << "the results open the problem text (Code 128 is slot 3)";
    EXPECT_TRUE(lines[6].startsWith("Image Inverted.")) << lines[6].toStdString();
    EXPECT_EQ(lines[7], "\r") << "no document barcodes";
    EXPECT_TRUE(lines[8].isEmpty());
}

// Two request barcodes and one document barcode give a problem page. The document text leaves the
// results line and appears instead as its own entry on the last line.
TEST(DecodeImages, ProblemSidecarsHoldTheResultsTheTextAndTheDocumentEntries) {
    DecodeStation station;
    ASSERT_TRUE(station.WriteBatch({PageWith({{Sym::Code128, "1234567"},
                                              {Sym::Code128, "7654321", 100, 400},
                                              {Sym::Code128, "DOC-X-2", 100, 250}})}));
    const pv::DecodeBatchResult result =
        station.Decode(pv::DecodeSource{station.batchFile(), true}, {{"DOC-X", "XY"}});
    const DecodedPage& page = result.pages.front();
    ASSERT_EQ(page.outcome, DecodedPage::Outcome::Problem);
    QFile sidecar(station.folder("Problems") + pv::SidecarName(page.problemFile));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = sidecar.readAll().split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[2].contains("1234567:") && lines[2].contains("7654321:")) << lines[2].toStdString();
    EXPECT_FALSE(lines[2].contains("DOC-X")) << "document barcodes leave the results";
    EXPECT_EQ(lines[6], "2 barcodes found\r");
    // The entry is the barcode text, "=", then "-" with the file code and "+" with the page number
    // taken from the text.
    EXPECT_EQ(lines[7], "DOC-X-2=-XY+2\r");
}

// A text becomes an entry only when the lookup knows its label. Matching is case-insensitive
// ("doc-x-7" finds "DOC-X"), and the entry keeps the text's own case. A lone "Q" gets page 1
// ("Q-1=-QQ+1"). "DOC-X" without a page, "Q-5" and an unknown label stay request texts.
TEST(DecodeImages, ExtractDocumentDefinitionsTakesLabelledTextsOut) {
    struct Case {
        const char* text;
        const char* entry; // empty: stays a request text
    };
    const std::vector<Case> cases = {
        {"DOC-X-2", "DOC-X-2=-XY+2"}, {"DOC-X", ""},   {"Q", "Q-1=-QQ+1"},           {"Q-5", ""},
        {"UNKNOWN-A-3", ""},          {"1234567", ""}, {"doc-x-7", "doc-x-7=-XY+7"},
    };
    const pv::DocumentFileCodeLookup lookup = [](const QString& label) {
        if (label.compare("DOC-X", Qt::CaseInsensitive) == 0) return QStringLiteral("XY");
        if (label == "Q") return QStringLiteral("QQ");
        return QString();
    };
    for (const Case& c : cases) {
        pv::TKCodabar context;
        pv::TSlotResults results;
        // Indexes 2 and 5 here are read back below as Texts(3) and Texts(6).
        results[2].push_back(c.text);      // Code 128
        results[5].push_back("^A123456B"); // Codabar read right to left
        pv::CopyResults(context, results);
        const QString entries = pv::ExtractDocumentDefinitions(context, lookup);
        EXPECT_EQ(entries, QString(c.entry)) << c.text;
        // An extracted text leaves its slot; a text that stays a request keeps its one entry.
        EXPECT_EQ(context.Results.Texts(3).size(), std::string(c.entry).empty() ? 1u : 0u) << c.text;
        // The Codabar text is never a document barcode, so its slot keeps its one text in every
        // case.
        EXPECT_EQ(context.Results.Texts(6).size(), 1u) << c.text;
    }
    // Without a store nothing is a document barcode.
    pv::TKCodabar context;
    pv::TSlotResults results;
    results[2].push_back("DOC-X-2");
    pv::CopyResults(context, results);
    // An empty lookup extracts nothing, and the one result still counts.
    EXPECT_TRUE(pv::ExtractDocumentDefinitions(context, {}).isEmpty());
    EXPECT_EQ(pv::ResultCount(context), 1);
}

// Three pages without barcodes all become problems under a clock frozen at one instant. The stamp
// of that instant is already taken by another station's file.
TEST(DecodeImages, ProblemPagesNeverReplaceOneAnother) {
    DecodeStation station;
    ASSERT_TRUE(station.WriteBatch({PageWith({}), PageWith({}), PageWith({})}));
    const QDateTime frozen(QDate(2026, 12, 13), QTime(22, 30, 0, 5));
    // Another station's page of the same millisecond is there already.
    const QString taken = pv::ProblemStamp(frozen);
    QFile other(station.folder("Problems") + taken + ".tif");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("other station");
    other.close();
    const pv::DecodeBatchResult result =
        station.Decode(pv::DecodeSource{station.batchFile(), true}, {}, {}, [frozen] { return frozen; });
    ASSERT_EQ(result.pages.size(), 3u);
    QSet<QString> stamps;
    for (const DecodedPage& page : result.pages) {
        EXPECT_EQ(page.outcome, DecodedPage::Outcome::Problem);
        stamps.insert(page.problemFile);
        EXPECT_NE(page.problemFile, taken + ".tif");
    }
    // Each page gets its own stamp, and none overwrites the file that was already there.
    EXPECT_EQ(stamps.size(), 3);
    // Seven entries: three images, three sidecars and the file that was there before.
    EXPECT_EQ(station.entries("Problems").size(), 7) << "three images, three sidecars and the other page";
    QFile kept(station.folder("Problems") + taken + ".tif");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "other station");
    // When the frozen instant is taken, the next millisecond is used.
    EXPECT_TRUE(stamps.contains(pv::ProblemStamp(frozen.addMSecs(1)) + ".tif"));
}

// Drops the pHYs chunk of a PNG file (Qt always writes one), as an intake image without a
// resolution comes.
bool WithoutResolution(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray in = file.readAll();
    file.close();
    QByteArray out = in.left(8);
    // A PNG file is an 8-byte signature followed by chunks. Each chunk is a 4-byte big-endian
    // length, a 4-byte type, the data and a 4-byte CRC, so it spans length + 12 bytes; the 13-byte
    // IHDR chunk, for example, spans 25. Every chunk except pHYs is copied, and the walk stops
    // when fewer than 12 bytes remain.
    for (qsizetype at = 8; at + 12 <= in.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(in.constData() + at);
        const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (in.mid(at + 4, 4) != "pHYs") out += in.mid(at, length + 12);
        at += length + 12;
    }
    // Rewrites the file in place. It returns false when the file cannot be reopened or the write
    // comes up short.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size();
}

// A page drawn with resolution 0, saved as greyscale PNG with its pHYs chunk removed, is named
// with kNoTypeTagLetter where a batch page carries "B".
TEST(DecodeImages, APageWithoutResolutionTakesTheNoTypeTag) {
    DecodeStation station;
    // An intake PNG without a resolution.
    const pv::PageBuffer page = PageWith({{Sym::Code128, "1234567"}}, 1200, 1700, 0);
    QImage image(page.width(), page.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < page.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < page.width(); ++x)
            line[x] = page.isInk(x, y) ? 0 : 255;
    }
    const QString png = station.setup().faxFolder + "intake.png";
    ASSERT_TRUE(image.save(png, "PNG"));
    ASSERT_TRUE(WithoutResolution(png));
    const pv::DecodeBatchResult result = station.Decode(pv::DecodeSource{png, false});
    ASSERT_TRUE(result.decoded) << result.error.toStdString();
    ASSERT_EQ(result.pages.size(), 1u);
    ASSERT_EQ(result.pages.front().outcome, DecodedPage::Outcome::Decoded)
        << result.pages.front().text.toStdString();
    EXPECT_EQ(Unstamped(result.pages.front().names.first()),
              QString("1234567~") + pv::kNoTypeTagLetter + "T1.tif");
}

// A one-page RGB TIFF of the page at 200 dpi: dark blue ink on cream paper.
bool WriteColourTiff(const QString& path, const pv::PageBuffer& page) {
    // Writes one scanline per row, in strips of 64 rows with LZW, and stops at the first failed
    // write. The file is closed in either case, and the result reports whether every row went in.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
    std::vector<unsigned char> row(static_cast<std::size_t>(page.width()) * 3);
    bool ok = true;
    for (int y = 0; y < page.height() && ok; ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const bool ink = page.isInk(x, y);
            row[static_cast<std::size_t>(x) * 3] = ink ? 20 : 250;
            row[static_cast<std::size_t>(x) * 3 + 1] = ink ? 20 : 245;
            row[static_cast<std::size_t>(x) * 3 + 2] = ink ? 90 : 230;
        }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// A colour batch page still decodes. A monochrome file is left in the scan directory, and the
// written page is Group 4 black and white.
TEST(DecodeImages, ColourPagesAreSearchedThroughTheMonochromeConversion) {
    DecodeStation station;
    const pv::PageBuffer page = PageWith({{Sym::Code128, "1234567"}});
    ASSERT_TRUE(WriteColourTiff(station.batchFile(), page));
    const pv::DecodeBatchResult result = station.Decode();
    ASSERT_EQ(result.pages.size(), 1u) << result.error.toStdString();
    EXPECT_EQ(result.pages.front().outcome, DecodedPage::Outcome::Decoded)
        << result.pages.front().text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(station.setup().scanDirectory + pv::kMonochromeFile));
    const pvtest::WrittenPage written =
        pvtest::ReadWritten(station.folder("Decoded") + result.pages.front().names.first(), station.setup());
    EXPECT_EQ(written.compression, COMPRESSION_CCITTFAX4) << "a colour page is written in black and white";
}

// The first block covers three batch failures. A missing batch file and a file that is not a TIFF
// both give the re-scan message, while a missing intake image logs its own message and counts as
// Failed.
TEST(DecodeImages, BatchFailuresAndTheSummary) {
    {
        DecodeStation station;
        const pv::DecodeBatchResult missing = station.Decode();
        EXPECT_FALSE(missing.decoded);
        EXPECT_EQ(missing.message, "The Scan job failed.  You must re-scan the last batch.");
        const pv::DecodeBatchResult intake =
            station.Decode(pv::DecodeSource{station.folder("fax") + "gone.png", false});
        EXPECT_TRUE(
            station.log().contains("The decode Image process failed.  You must re-do the last batch."));
        EXPECT_TRUE(intake.Failed());
        QFile broken(station.batchFile());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a tiff");
        broken.close();
        EXPECT_EQ(station.Decode().message, "The Scan job failed.  You must re-scan the last batch.");
    }
    {
        // A page of 2339 rows under these records stops the batch with the size warning. Nothing
        // is written to either folder, and the summary asks for the height to be reset.
        DecodeStation station({{15, QString::number(kCrop)}, {14, "300"}});
        ASSERT_TRUE(station.WriteBatch({PageWith({{Sym::Code128, "1234567"}}, 1200, 2339)}));
        const pv::DecodeBatchResult shortScan = station.Decode();
        EXPECT_FALSE(shortScan.decoded);
        EXPECT_EQ(shortScan.messageCaption, "SCANNER SIZE PROBLEM");
        EXPECT_EQ(shortScan.message,
                  "WARNING!!!! SCAN SIZE IS SMALLER THAN MINIMUM.\r\nScan height on this scan was "
                  "29cm.\r\nPages longer than this might have been truncated.Please change the scan "
                  "size back to 30cm and then re-scan these documents");
        EXPECT_EQ(shortScan.summary, "Reset Scanner height to 30cm before scanning again.");
        EXPECT_TRUE(station.entries("Decoded").isEmpty() && station.entries("Problems").isEmpty());
    }
    {
        // Content heights of 20, 21 and 29 cm (100 dpi): two groups.
        DecodeStation station;
        const auto tall = [](int cm) {
            // Rows for cm centimetres at 100 dpi, rounded up, plus 3 rows of margin. 20 cm gives
            // (200000 + 253) / 254 = 788, so 791 rows; 21 cm gives 830 rows and 29 cm gives 1145
            // rows. The summary groups the first two under 20cm.
            const int rows = (cm * 10000 + 253) / 254 + 3;
            return PageWith({{Sym::Code128, "1234567", 50, 1}}, 800, rows, 100);
        };
        ASSERT_TRUE(station.WriteBatch({tall(20), tall(21), tall(29)}));
        const pv::DecodeBatchResult result = station.Decode();
        ASSERT_EQ(result.pages.size(), 3u);
        EXPECT_TRUE(result.summary.startsWith("Scan Size   :20."));
        EXPECT_TRUE(result.summary.contains("Resolution  :100 dpi\r\nTotal Pages :3\r\n"))
            << result.summary.toStdString();
        EXPECT_TRUE(result.summary.endsWith("20cm Pages  : 2\r\n29cm Pages  : 1\r\n"))
            << result.summary.toStdString();
    }
}

using pvtest::AsNobody;

// The return value of chmod is ignored; the checks that follow show whether the change took.
void Chmod(const QString& path, mode_t mode) {
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// The first run lets an unprivileged user reach everything except the read-only Decoded Directory.
// Both pages then go to Problems, with the write error as their text; the batch does not fail and
// leaves no unfinished record.
TEST(DecodeImages, AFailedWriteSendsThePageToProblemsAndAPageThatLandsNowhereIsRecorded) {
    DecodeStation station;
    ASSERT_TRUE(
        station.WriteBatch({PageWith({{Sym::Code128, "1234567"}}), PageWith({{Sym::Code128, "7654321"}})}));
    // Everything reachable for an unprivileged user; the Decoded Directory read-only.
    Chmod(station.dir().path(), 0777);
    for (const char* sub : {"Scan", "Problems", "Decoded", "BKPImages"})
        Chmod(station.folder(sub), 0777);
    Chmod(station.batchFile(), 0644);
    Chmod(station.folder("Decoded"), 0555);
    station.imaging().EnsureImagingLibrary(); // loaded while the build folder is reachable
    ASSERT_TRUE(station.imaging().IsLoaded());
    {
        AsNobody nobody;
        // The test is skipped where the user cannot be switched, or where the scratch folder stays
        // closed to that user.
        if (!nobody.unprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
        if (!QFileInfo(station.batchFile()).isReadable())
            GTEST_SKIP() << "the scratch folder is closed to an unprivileged user";
        const pv::DecodeBatchResult result = station.Decode();
        ASSERT_EQ(result.pages.size(), 2u);
        for (const DecodedPage& page : result.pages) {
            EXPECT_EQ(page.outcome, DecodedPage::Outcome::Problem);
            EXPECT_FALSE(page.text.isEmpty()) << "the write's error is the problem text";
        }
        EXPECT_TRUE(station.log().join('\n').contains("F44-Writing to Destination caused error : "));
        EXPECT_FALSE(result.Failed());
        EXPECT_FALSE(pv::IsUnfinishedBatch(station.batchFile()));
    }
    // Two images and two sidecars.
    EXPECT_EQ(station.entries("Problems").size(), 4);
    EXPECT_TRUE(station.entries("Decoded").isEmpty()) << "no temporary file stays behind";

    // Neither folder writable: the pages land nowhere, are recorded, and the batch stays.
    Chmod(station.folder("Problems"), 0555);
    {
        AsNobody nobody;
        const pv::DecodeBatchResult result = station.Decode();
        ASSERT_EQ(result.pages.size(), 2u);
        EXPECT_TRUE(result.Failed());
        for (const DecodedPage& page : result.pages) {
            EXPECT_EQ(page.outcome, DecodedPage::Outcome::Failed);
            EXPECT_TRUE(page.text.startsWith("F45.")) << page.text.toStdString();
        }
    }
    // With Problems read-only too, both pages fail with an "F45." text. They are kept in the
    // record as page numbers, one per CR LF line, and the batch file stays.
    const auto recorded = pv::ReadUnfinishedPages(station.batchFile());
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(*recorded, (std::vector<int>{1, 2}));
    QFile record(pv::UnfinishedBatchRecord(station.batchFile()));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), "1\r\n2\r\n");
    EXPECT_TRUE(QFileInfo::exists(station.batchFile()));

    // Page 1 was placed by hand meanwhile; decoding again takes only the recorded page 2.
    ASSERT_TRUE(pv::WriteUnfinishedPages(station.batchFile(), {2}).isEmpty());
    Chmod(station.folder("Problems"), 0777);
    Chmod(station.folder("Decoded"), 0777);
    const QStringList problemsBefore = station.entries("Problems");
    const pv::DecodeBatchResult again = station.Decode();
    ASSERT_EQ(again.pages.size(), 1u);
    EXPECT_EQ(again.pages.front().page, 2);
    EXPECT_EQ(again.pages.front().outcome, DecodedPage::Outcome::Decoded);
    EXPECT_TRUE(again.pages.front().names.first().startsWith("7654321~"));
    EXPECT_FALSE(pv::IsUnfinishedBatch(station.batchFile())) << "the record goes once every page landed";
    EXPECT_EQ(station.entries("Problems"), problemsBefore);
}

TEST(DecodeImages, NoNameWithoutBackupDestination) {
    DecodeStation station;
    // The backup destination is pointed at a folder that does not exist, which turns a readable
    // page into a problem naming "Backup Destination".
    station.setup().backupDestination = station.folder("no-such-folder");
    ASSERT_TRUE(station.WriteBatch({PageWith({{Sym::Code128, "1234567"}})}));
    const pv::DecodeBatchResult result = station.Decode();
    ASSERT_EQ(result.pages.size(), 1u);
    EXPECT_EQ(result.pages.front().outcome, DecodedPage::Outcome::Problem);
    EXPECT_TRUE(result.pages.front().text.contains("Backup Destination"))
        << result.pages.front().text.toStdString();
}

} // namespace

namespace {

TEST(UnfinishedBatch, TheRecordReadsPageNumbersAndRefusesAnythingElse) {
    pvtest::TempDir dir;
    const QString batch = dir.file("tkimageset.tif");
    struct Case {
        const char* content; // nullptr: no record
        bool readable;
        std::vector<int> pages;
    };
    // Both LF and CR LF end a line, blank lines are skipped, and numbers come back sorted without
    // duplicates. Empty content reads as no pages. A non-number or 0 is refused with a reason,
    // while a missing record is refused without one.
    const std::vector<Case> cases = {
        {nullptr, false, {}}, {"1\r\n2\r\n", true, {1, 2}}, {"3\n1\r\n\r\n1\n", true, {1, 3}},
        {"", true, {}},       {"1\r\nx\r\n", false, {}},    {"0\r\n", false, {}},
    };
    for (const Case& c : cases) {
        QFile::remove(pv::UnfinishedBatchRecord(batch));
        // Written under the batch name plus ".undecoded", the name the record is expected to take.
        if (c.content) dir.write("tkimageset.tif.undecoded", c.content);
        QString error;
        const auto pages = pv::ReadUnfinishedPages(batch, &error);
        EXPECT_EQ(pages.has_value(), c.readable) << (c.content ? c.content : "(none)");
        if (pages) {
            EXPECT_EQ(*pages, c.pages) << c.content;
        }
        EXPECT_EQ(error.isEmpty(), c.readable || !c.content) << "a record that cannot be read says why";
    }
    // Writing sorts the pages and drops the duplicate; writing an empty list leaves no record
    // behind.
    ASSERT_TRUE(pv::WriteUnfinishedPages(batch, {4, 2, 4}).isEmpty());
    EXPECT_EQ(dir.read("tkimageset.tif.undecoded"), "2\r\n4\r\n");
    ASSERT_TRUE(pv::WriteUnfinishedPages(batch, {}).isEmpty());
    EXPECT_FALSE(pv::IsUnfinishedBatch(batch));
}

TEST(AliasProfiles, TheRememberedProfileIsFoundInTheTable) {
    // A header row, then rows whose quoted fields may hold commas and doubled quotes.
    const QStringList table = {"ProfileID,ProfileName,PromptForAlias,PromptText,Description,FriendlyName",
                               "1,\"Ward\",0,\"\",\"a, b\",\"Ward number\"",
                               "2,\"Medicare\",1,\"Scan the card\",\"\",\"Medicare \"\"card\"\"\""};
    // Lookup ignores case. index counts data rows from zero, so Medicare, the second row, is 1.
    const pv::TAliasProfile medicare = pv::FindAliasProfile(table, "medicare");
    EXPECT_TRUE(medicare.active);
    EXPECT_EQ(medicare.index, 1);
    EXPECT_EQ(medicare.promptForAlias, 1);
    EXPECT_EQ(medicare.friendlyName, "Medicare \"card\"");
    EXPECT_EQ(pv::FindAliasProfile(table, "Ward").description, "a, b");
    EXPECT_FALSE(pv::FindAliasProfile(table, "Other").active);
    // An empty name finds no profile, even though the table has rows.
    EXPECT_FALSE(pv::FindAliasProfile(table, "").active);
}

// Under record 30, a profile with promptForAlias set needs a second, linked barcode. A page with
// one barcode becomes a problem naming the friendly name and the profile, and the summary opens
// with the linking line.
TEST(DecodeImages, AProfileThatPromptsForALinkWantsASecondBarcode) {
    DecodeStation station({{30, "yes"}});
    ASSERT_TRUE(station.WriteBatch({PageWith({{Sym::Code128, "1234567"}})}));
    pv::TAliasProfile profile;
    profile.active = true;
    profile.name = "Medicare";
    profile.friendlyName = "Medicare card";
    profile.promptForAlias = 1;
    const pv::DecodeBatchResult result =
        station.Decode(pv::DecodeSource{station.batchFile(), true}, {}, profile);
    ASSERT_EQ(result.pages.size(), 1u);
    EXPECT_EQ(result.pages.front().outcome, DecodedPage::Outcome::Problem);
    EXPECT_EQ(result.pages.front().text, "Linked Medicare card not found as required by Profile [Medicare].");
    EXPECT_TRUE(result.summary.startsWith("Scan barcode linking Medicare card\r\n"))
        << result.summary.toStdString();
}

} // namespace
