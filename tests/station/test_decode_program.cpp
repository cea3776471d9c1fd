// PageVaneNG --batch --decode-last as a child process on a temporary demo station: generated
// batches of several variants are decoded, the report names every page's outcome, and the
// Decoded and Problems Directories hold exactly what it printed.
#include "CorpusTruth.h"
#include "DemoEnvironment.h"
#include "PageCorpus.h"
#include "PageIO.h"
#include "PageResults.h"
#include "SetupFile.h"
#include "StationFixture.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Every helper program (pvstationdemo, pvpagegen, PageVaneNG) is started from this folder, so the
// path ends in a slash and the program name is appended directly.
const QString kBin = QStringLiteral(PV_BINARY_DIR "/bin/");
// Code 128, Code 39, Codabar and 2 of 5, target area then whole page, turning pages upright.
constexpr unsigned kOptions = 0xF0840000u;

// Result of one PageVaneNG run. code stays -1 when the run timed out or did not exit normally, so
// a test expecting 0 or 1 fails instead of reading empty output as success.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// One tab-separated "decode" report line: the source, a 1-based page number, the outcome word and
// free text detail.
struct ReportLine {
    QString source;
    int page = 0;
    QString outcome;
    QString detail;
};

// Each test gets its own temporary demo station, runtime folder and folder for generated pages,
// plus the environment every PageVaneNG run uses.
class DecodeProgram : public ::testing::Test {
protected:
    // Builds a fresh demo station with pvstationdemo, edits its setup file, then empties Decoded
    // and Problems so each test sees only the files its own runs create.
    void SetUp() override {
        env = pvtest::DemoEnvironment(runtime.path(), demo.folder(), config());
        QProcess make;
        make.start(kBin + "pvstationdemo", {"--dir", demo.path()});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
        // Record 13 gets "1,20" and record 15 gets the option bits written in decimal. A failed
        // read or write stops the test before PageVaneNG runs on a half-edited setup.
        const auto lines = pv::ReadSetupLines(config() + "pagevane.inf");
        ASSERT_TRUE(lines.has_value());
        QStringList changed = pvtest::WithRecord(*lines, 13, "1,20");
        changed = pvtest::WithRecord(changed, 15, QString::number(kOptions));
        ASSERT_TRUE(pv::WriteSetupLines(config() + "pagevane.inf", changed).ok);
        // removeRecursively followed by mkpath leaves both folders present and empty, whatever the
        // demo left in them.
        QDir(config() + "Decoded").removeRecursively();
        QDir(config() + "Problems").removeRecursively();
        QDir().mkpath(config() + "Decoded");
        QDir().mkpath(config() + "Problems");
    }
    QString config() const { return demo.folder() + "config/"; }
    QString scan() const { return config() + "Scan/"; }

    // Waits up to four minutes. On timeout the child is killed and reaped, and the default Outcome
    // (code -1, empty output) is returned.
    Outcome Run(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kBin + "PageVaneNG", args);
        Outcome o;
        if (!p.waitForFinished(240000)) {
            p.kill();
            p.waitForFinished();
            return o;
        }
        // A crashed child reports an exit code with no meaning, so any abnormal exit is mapped to
        // -1.
        o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        return o;
    }

    // Keeps only lines with exactly five tab fields whose first field is "decode"; intake lines
    // and counter lines are skipped. For example, "decode\tb.tif\t2\tproblem\tx.tif No acceptable
    // barcodes found." yields page 2 with outcome "problem". A page field that is not a number
    // becomes 0.
    static std::vector<ReportLine> DecodeLines(const QString& out) {
        std::vector<ReportLine> lines;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('\t');
            if (f.size() != 5 || f[0] != "decode") continue;
            lines.push_back({f[1], f[2].toInt(), f[3], f[4]});
        }
        return lines;
    }

    // Plain and hidden files directly inside the folder. A set is returned so that before and
    // after snapshots can be subtracted.
    QSet<QString> Files(const QString& folder) const {
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        return QSet<QString>(names.begin(), names.end());
    }

    pvtest::TempDir demo;
    pvtest::TempDir runtime;
    pvtest::TempDir generated;
    QProcessEnvironment env;
};

TEST_F(DecodeProgram, GeneratedBatchesLandWhereTheReportSays) {
    // The fixed seed makes pvpagegen produce the same batches and the same truth file on every
    // run.
    QProcess gen;
    gen.start(kBin + "pvpagegen", {"--out", generated.path(), "--seed", "17", "--pages", "3", "--dpi", "200",
                                   "--variants", "clean,skew1,upsidedown,turn90,nobarcode"});
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    std::vector<pv::corpus::TruthPage> truth;
    std::string error;
    ASSERT_TRUE(pv::corpus::ReadTruth(generated.file("truth.tsv").toStdString(), truth, &error)) << error;
    // Truth rows are grouped by image file in their order of appearance. Later, report page n is
    // checked against pages[n-1].
    std::map<std::string, std::vector<pv::corpus::TruthPage>> files;
    for (const auto& page : truth)
        files[page.file].push_back(page);

    int decodedPages = 0, problemPages = 0;
    for (const auto& [file, pages] : files) {
        SCOPED_TRACE(file);
        // Each generated file is copied to the single batch name. The old copy is removed first
        // because QFile::copy does not overwrite an existing file.
        QFile::remove(scan() + "tkimageset.tif");
        ASSERT_TRUE(QFile::copy(generated.file(QString::fromStdString(file)), scan() + "tkimageset.tif"));
        // Snapshots are taken before the run, so only the files this batch adds are compared with
        // its report.
        const QSet<QString> decodedBefore = Files(config() + "Decoded");
        const QSet<QString> problemsBefore = Files(config() + "Problems");

        const Outcome o = Run({"--batch", "--decode-last"});
        ASSERT_EQ(o.code, 0) << o.err.toStdString() << o.out.toStdString();
        const std::vector<ReportLine> lines = DecodeLines(o.out);
        ASSERT_EQ(lines.size(), pages.size()) << o.out.toStdString();
        // The page total is read from standard error, while the decode lines come from standard
        // output.
        EXPECT_TRUE(o.err.contains("Total Pages :" + QString::number(pages.size()))) << o.err.toStdString();

        QSet<QString> decodedNow = Files(config() + "Decoded") - decodedBefore;
        QSet<QString> problemsNow = Files(config() + "Problems") - problemsBefore;
        QSet<QString> reportedDecoded, reportedProblems;
        for (const ReportLine& line : lines) {
            const pv::corpus::TruthPage& t = pages[static_cast<std::size_t>(line.page - 1)];
            // The set of texts this page may be named by. Codabar texts are compared after
            // StripCodabarLetters removes their letters.
            std::set<QString> texts;
            for (const auto& s : t.symbols)
                texts.insert(QString::fromStdString(s.symbology == pv::corpus::Symbology::Codabar
                                                        ? pv::StripCodabarLetters(s.text)
                                                        : s.text));
            if (line.outcome == "decoded") {
                ++decodedPages;
                // A decoded page's detail is a space-separated list of file names. The part before
                // '~' must be a truth text, so for "1234567~a.tif" the name checked is "1234567".
                const QStringList names = line.detail.split(' ');
                for (const QString& name : names) {
                    EXPECT_TRUE(texts.count(name.section('~', 0, 0)))
                        << "page " << line.page << " named " << name.toStdString() << ", not by a truth text";
                    reportedDecoded.insert(name);
                }
                // When several names are printed, Decoded must also hold a .scn file named after
                // the first name's base; "AB~1.tif x" adds "AB~1.scn".
                if (names.size() > 1) reportedDecoded.insert(names.first().section('.', 0, 0) + ".scn");
            } else if (line.outcome == "problem") {
                ++problemPages;
                // Only pages whose truth has no symbols must give the no-barcode reason. Other
                // problem pages may fail for any reason.
                if (t.symbols.empty()) {
                    EXPECT_TRUE(line.detail.contains("No acceptable barcodes found."))
                        << line.detail.toStdString();
                }
                // The first word of a problem detail is the image name. Both it and a .scn file
                // with the same base must appear in Problems.
                const QString image = line.detail.section(' ', 0, 0);
                reportedProblems.insert(image);
                reportedProblems.insert(image.section('.', 0, 0) + ".scn");
            } else {
                ADD_FAILURE() << "page " << line.page << ": " << line.outcome.toStdString() << " "
                              << line.detail.toStdString();
            }
        }
        // Set equality fails on an unreported file as well as on a reported file that is missing,
        // not only on a count mismatch.
        EXPECT_EQ(decodedNow, reportedDecoded) << "the Decoded Directory holds exactly what was printed";
        EXPECT_EQ(problemsNow, reportedProblems) << "the Problems Directory holds exactly what was printed";
        // The decode run must leave the batch file in place.
        EXPECT_TRUE(QFile::exists(scan() + "tkimageset.tif")) << "the batch stays for review";
    }
    // Pages with an unknown outcome are counted by neither counter, so they also make this total
    // fall short of the truth.
    EXPECT_EQ(decodedPages + problemPages, static_cast<int>(truth.size())) << "every page is accounted for";
    EXPECT_GT(decodedPages, 0);
    // operator[] inserts an empty entry when that file is absent, which makes the lower bound 0.
    EXPECT_GE(problemPages, static_cast<int>(files["a4_200_nobarcode.tif"].size()))
        << "the pages without a barcode are problems";
}

TEST_F(DecodeProgram, DocumentBarcodesAreLookedUpInTheStationsDocumentStore) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "demo");
        db.setDatabaseName(config() + "pagevane.db");
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery insert(db);
        // Adds document code DOC-X with file code XY to the station database, for PageVaneNG to
        // look up.
        ASSERT_TRUE(insert.exec(
            "INSERT INTO DocumentDetection (FileCode, CodeLabel, Description, DetectionMethod, "
            "ViewOrientation, PageLimit, referenceMap) VALUES ('XY', 'DOC-X', 'Consent', 0, 1, 9, 0)"))
            << insert.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase("demo");
    // A single 200 dpi page with two Code 128 symbols drawn at different places: a request number
    // and the document barcode "DOC-X-2".
    pv::PageBuffer page(1200, 1700, 200, 200);
    pv::corpus::DrawRuns(page, pv::corpus::SymbolRuns(pv::corpus::Symbology::Code128, "1234567", 3, 8), 200,
                         100, 120);
    pv::corpus::DrawRuns(page, pv::corpus::SymbolRuns(pv::corpus::Symbology::Code128, "DOC-X-2", 3, 8), 200,
                         300, 120);
    page.clearPadding();
    ASSERT_TRUE(pv::WriteTiffG4((scan() + "tkimageset.tif").toStdString(), {&page}));
    const Outcome o = Run({"--batch", "--decode-last"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    const std::vector<ReportLine> lines = DecodeLines(o.out);
    ASSERT_EQ(lines.size(), 1u) << o.out.toStdString();
    EXPECT_EQ(lines.front().outcome, "decoded") << lines.front().detail.toStdString() << o.err.toStdString();
    // The name is expected to join the request number, the file code XY found for DOC-X, and the
    // trailing 2 of "DOC-X-2", followed by '~'.
    EXPECT_TRUE(lines.front().detail.startsWith("1234567-XY+2~")) << lines.front().detail.toStdString();
    EXPECT_TRUE(QFile::exists(demo.folder() + "data/PageVaneNG/ngDocumentDetection.ddtbl"))
        << "the local copy of the store is kept for the next run";
}

TEST_F(DecodeProgram, AMissingOrUnreadableBatchFailsTheStep) {
    // No batch file exists yet at this point, so the first run must fail with exit code 1 and ask
    // for a re-scan.
    Outcome o = Run({"--batch", "--decode-last"});
    EXPECT_EQ(o.code, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("The Scan job failed.  You must re-scan the last batch."))
        << o.err.toStdString();

    // A text file under the batch name must fail in the same way and must add nothing to Decoded
    // or Problems.
    QFile broken(scan() + "tkimageset.tif");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a tiff");
    broken.close();
    o = Run({"--batch", "--decode-last"});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("The Scan job failed.  You must re-scan the last batch."))
        << o.err.toStdString();
    EXPECT_TRUE(Files(config() + "Decoded").isEmpty());
    EXPECT_TRUE(Files(config() + "Problems").isEmpty());
    // The counters follow the report.
    EXPECT_TRUE(o.out.contains("Images Decoded\t0")) << o.out.toStdString();
}

// The intake step of the batch run on the demo's intake folder: a good page, a page without
// barcode and a corrupt file. Every page is reported, the corrupt file is kept with its
// reason, and the run exits 0 (a problem page and a file left are outcomes, not failures).
TEST_F(DecodeProgram, TheIntakeStepReportsEveryPageAndLeavesOnlyWhatItNames) {
    const QString intake = config() + "fax/";
    // Builds one page. An empty request leaves the page without any barcode.
    auto page = [](const char* request) {
        pv::PageBuffer p(1200, 1700, 200, 200);
        if (*request)
            pv::corpus::DrawRuns(p, pv::corpus::SymbolRuns(pv::corpus::Symbology::Code128, request, 3, 8),
                                 200, 100, 120);
        p.clearPadding();
        return p;
    };
    const pv::PageBuffer good = page("1234567");
    const pv::PageBuffer blank = page("");
    ASSERT_TRUE(pv::WriteTiffG4((intake + "FAX_1_001.tif").toStdString(), {&good}));
    ASSERT_TRUE(pv::WriteTiffG4((intake + "FAX_1_002.tif").toStdString(), {&blank}));
    {
        QFile corrupt(intake + "FAX_1_003.tif");
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("II*\0not a tiff at all");
    }
    const QDateTime old = QDateTime::currentDateTime().addSecs(-30);
    // The modification time is set through a handle opened for ReadWrite.
    for (const char* name : {"FAX_1_001.tif", "FAX_1_002.tif", "FAX_1_003.tif"}) {
        QFile f(intake + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const Outcome o = Run({"--batch", "--no-store"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString() << o.out.toStdString();
    QStringList report;
    // Intake lines are reduced to "file page outcome" using the file name only, and compared in
    // report order.
    for (const QString& line : o.out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 5 && f[0] == "intake") report << QFileInfo(f[1]).fileName() + " " + f[2] + " " + f[3];
    }
    EXPECT_EQ(report,
              (QStringList{"FAX_1_001.tif 1 decoded", "FAX_1_002.tif 1 problem", "FAX_1_003.tif 1 kept"}))
        << o.out.toStdString();
    // The decoded page and the problem page both leave the intake folder; only the corrupt file
    // stays.
    EXPECT_EQ(QDir(intake).entryList(QDir::Files), QStringList{"FAX_1_003.tif"});
    EXPECT_EQ(Files(config() + "Decoded").size(), 1);
    // The corrupt file's reason appears on standard error, with the file name followed by two
    // spaces.
    EXPECT_TRUE(o.err.contains("F12.1.Fax/Scan To Image FAX_1_003.tif  conversion failed"))
        << o.err.toStdString();
}

} // namespace
