// The problem fix on real problem pages: TIFF pages and sidecars written by batch decoding with
// the real engine and imaging library, plus intake-like PNG and JPEG files; the pages it writes
// are read back. Two fixes on one folder stand for two stations.
#include "AsNobody.h"
#include "BarcodeLength.h"
#include "BarcodeList.h"
#include "DecodeFixture.h"
#include "DocumentDetectionStream.h"
#include "ProblemFix.h"
#include "ProblemSidecar.h"
#include "SidecarFiles.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

using pv::AcceptOutcome;
using pvtest::DecodeStation;
using pvtest::PageWith;
using Kind = AcceptOutcome::Kind;
using Sym = pv::corpus::Symbology;

// Runs pv::TProblemFix end to end on real files, using kProblems as the permission set for every
// Open meant to succeed. ProblemStation decodes generated pages through DecodeStation until each
// page sits in the Problems folder with its sidecar. It then builds fixes whose log and timer
// callbacks append to lists the tests read back. A fix must be opened with the Problems right
// before texts, accepts, skips or deletes; written pages are checked against name patterns and
// read back from Decoded. Some tests chmod the folders and run as an unprivileged user to force
// write and delete failures, and two fixes with different scanner IDs on one folder show that a
// problem is handled only once.
const pv::TPermissionSet kProblems{pv::TPermission::Problems};

// A station with problem pages made by decoding, a document store in memory and fixes on it.
class ProblemStation {
public:
    // InitStationEngines fills engines_ from the station's setup; its main engine is later handed
    // to every fix this station builds.
    ProblemStation() : store_(std::make_unique<pv::TDocumentDetectionStream>()) {
        pv::InitStationEngines(engines_, station_.setup());
    }

    DecodeStation& station() { return station_; }
    pv::setupinformation& setup() { return station_.setup(); }
    pv::TDocumentDetectionStream& store() { return *store_; }
    // The folder paths are used as prefixes: callers append file names and "deleted/" directly.
    QString problems() const { return station_.folder("Problems"); }
    QString decoded() const { return station_.folder("Decoded"); }
    // Unlike entries(), this is the fix's view of the folder. Sidecars are not counted (one
    // problem lists as 1 while its folder holds 2 files), and taken names are left out.
    QStringList ProblemList() const { return pv::ProblemFiles(problems()); }
    QStringList Decoded() const { return station_.entries("Decoded"); }
    const QStringList& log() const { return log_; }
    QStringList& timer() { return timer_; }

    // Decodes `pages` as one batch; every page must become a problem.
    void MakeProblems(const std::vector<pv::PageBuffer>& pages, const QMap<QString, QString>& labels = {}) {
        // WriteBatch writes the pages as the batch file that Decode then reads.
        ASSERT_TRUE(station_.WriteBatch(pages));
        // Counting first lets MakeProblems run on a folder that already holds problems; the last
        // assert demands exactly one new problem per page.
        const int before = static_cast<int>(ProblemList().size());
        const pv::DecodeBatchResult result =
            station_.Decode(pv::DecodeSource{station_.batchFile(), true}, labels);
        ASSERT_EQ(result.pages.size(), pages.size());
        for (const pv::DecodedPage& page : result.pages)
            ASSERT_EQ(page.outcome, pv::DecodedPage::Outcome::Problem) << page.text.toStdString();
        ASSERT_EQ(ProblemList().size(), before + static_cast<int>(pages.size()));
    }

    // A fix on `setup` (this station's unless given).
    std::unique_ptr<pv::TProblemFix> Fix(const pv::setupinformation* setup = nullptr) {
        // The fix gets the store through a getter and reports its log lines and timer switches
        // through lambdas that capture this, so no fix may outlive its station.
        pv::ProblemFixEnvironment env{setup ? *setup : station_.setup(),
                                      station_.imaging(),
                                      engines_.main,
                                      [this] { return store_.get(); },
                                      {},
                                      [this](const QString& line) { log_ << line; },
                                      [this](bool on) { timer_ << (on ? "on" : "off"); }};
        return std::make_unique<pv::TProblemFix>(env);
    }

private:
    // Fields are built in declaration order, so station_ and its setup exist before the
    // constructor body initialises engines_.
    DecodeStation station_;
    pv::StationEngines engines_;
    std::unique_ptr<pv::TDocumentDetectionStream> store_;
    // Collects every line logged by any fix of this station, in order.
    QStringList log_;
    // Holds one "on" or "off" per timer switch a fix requests.
    QStringList timer_;
};

// A page with two request barcodes: decoding makes it a problem "2 barcodes found".
pv::PageBuffer TwoBarcodes() {
    return PageWith({{Sym::Code128, "1234567", 200, 100}, {Sym::Code128, "7654321", 200, 300}});
}
// A page with no barcode, which decoding turns into a problem with no candidates.
pv::PageBuffer NoBarcode() {
    return PageWith({});
}

// The candidates with "*All" first and the barcodes in any order (the order the search found them).
QStringList AllFirstThenSorted(QStringList candidates) {
    // Only a list headed by "*All" is reordered, since the search order is not fixed. For example
    // {"*All", "7654321", "1234567"} becomes {"*All", "1234567", "7654321"}; an empty list comes
    // back unchanged.
    if (candidates.isEmpty() || candidates.first() != "*All") return candidates;
    std::sort(candidates.begin() + 1, candidates.end());
    return candidates;
}

QRegularExpression NamePattern(const QString& request, const QString& documentPart,
                               const QString& extension) {
    // Matches a whole written name: request, '~', document part, ten uppercase hex digits, '.',
    // extension. The request is escaped so that a '+' as in "1234567-XY+2" matches literally. The
    // document part and extension stay regex, so "[A-Z]" works as a class.
    return QRegularExpression(QStringLiteral("^%1~%2[0-9A-F]{10}\\.%3$")
                                  .arg(QRegularExpression::escape(request), documentPart, extension));
}

using pvtest::AsNobody;

// The result of chmod is ignored; a failure shows up in the later assertions instead.
void Chmod(const QString& path, mode_t mode) {
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// --- Sidecars ------------------------------------------------------------------------------

TEST(ProblemSidecar, TheReaderReadsWhatDecodingWrites) {
    // Round trip: FormatProblemSidecar builds sidecar text from six result lines, the problem text
    // and the entries, and ReadProblemSidecar parses it back. Candidates drop empty lines, the ':'
    // separators, a leading '^' and Codabar letters, so "A998877B:" gives "998877".
    struct Case {
        const char* what;
        QStringList results;
        QString problem;
        QString entries;
        QStringList candidates;
    };
    const QList<Case> cases{
        {"two request barcodes",
         {"", "", "1234567:7654321:", "", "", ""},
         "2 barcodes found",
         "",
         {"1234567", "7654321"}},
        {"read right to left, Codabar letters",
         {"", "", "^1234567:", "", "", "A998877B:"},
         "No Document type detected.",
         "XY-3-2=-XY+2;ZZ-1=-ZZ+1",
         {"1234567", "998877"}},
        {"no results", {"", "", "", "", "", ""}, " No acceptable barcodes found.", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pv::ProblemSidecar read =
            pv::ReadProblemSidecar(pv::FormatProblemSidecar(c.results, c.problem, c.entries).toUtf8());
        EXPECT_EQ(read.candidates, c.candidates);
        EXPECT_EQ(read.problemText, c.problem);
        EXPECT_EQ(read.entries, c.entries);
    }
    // Gives the label of the first ';'-separated entry, and an empty string for empty input.
    EXPECT_EQ(pv::FirstEntryLabel("XY-3-2=-XY+2;ZZ-1=-ZZ+1"), "XY-3");
    EXPECT_EQ(pv::FirstEntryLabel(""), "");

    // A page refused as inverted: its problem text opens with the six result lines, so line 7
    // is still the problem's last words.
    const QString inverted = "\r\n\r\n^1234567:\r\n\r\n\r\n\r\nImage Inverted.";
    const pv::ProblemSidecar read =
        pv::ReadProblemSidecar(pv::FormatProblemSidecar({}, inverted, "").toUtf8());
    EXPECT_EQ(read.candidates, QStringList{"1234567"});
    EXPECT_EQ(read.problemText, "Image Inverted.");
}

// --- Typed length rule ---------------------------------------------------------------------

TEST(CheckBarcodeLength, TheDigitsRangeUnlessAnExactLengthRuleAccepted) {
    pv::setupinformation setup;
    // The range {5, 9} is what appears as "(5 - 9)" in the messages.
    setup.digitsRange = {5, 9};
    struct Case {
        const char* text;
        const char* patterns;
        bool patternsAccept;
        const char* message;
    };
    // Only whole numbers are length-checked, and only when the patterns accepted them or there are
    // none. An accepted exact length rule, whatever its case or blanks, exempts a text of that
    // exact length only: "1234" under length=3 is still checked.
    const QList<Case> cases{
        {"1234567", "", false, ""},
        {"123", "", false, "Barcode Length (3) Incorrect (5 - 9)"},
        {"1234567890", "", false, "Barcode Length (10) Incorrect (5 - 9)"},
        {"12a", "", false, ""},   // no whole number: not checked
        {"123", "1*", false, ""}, // refused by the patterns: not checked
        {"123", "1*", true, "Barcode Length (3) Incorrect (5 - 9)"},
        {"123", "LENGTH = 3", true, ""}, // an exact length rule accepted it
        {"1234", "length=3", true, "Barcode Length (4) Incorrect (5 - 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.patterns);
        setup.entityValidation = c.patterns;
        // An empty message means the length passes.
        EXPECT_EQ(pv::CheckBarcodeLength(c.text, setup, c.patternsAccept), QString(c.message));
    }
}

// --- Opening, loading, skipping --------------------------------------------------------------

TEST(ProblemFix, OpensOnlyWithTheRightProblemsAndShowsEachProblemsSidecar) {
    ProblemStation s;
    s.MakeProblems({TwoBarcodes(), NoBarcode()});
    // A problem without sidecar.
    ASSERT_TRUE(QFile::copy(s.problems() + s.ProblemList().first(), s.problems() + "29991231235959999.tif"));

    auto fix = s.Fix();
    // Without the Problems right, Open fails, and the timer callback is never called.
    EXPECT_FALSE(fix->Open(pv::TPermissionSet{pv::TPermission::Scan, pv::TPermission::SQLQuery}));
    EXPECT_FALSE(fix->IsOpen());
    EXPECT_TRUE(s.timer().isEmpty()) << "the storage timer is untouched without the right";

    QSignalSpy loaded(fix.get(), &pv::TProblemFix::problemLoaded);
    ASSERT_TRUE(fix->Open(kProblems));
    // Opening asks once for the storage timer off; Exit later asks for it on.
    EXPECT_EQ(s.timer(), QStringList{"off"});
    ASSERT_EQ(fix->Files().size(), 3);
    EXPECT_EQ(loaded.size(), 1);
    QMap<QString, std::pair<QStringList, QString>> seen;
    // Three skips visit each file once, and seen is keyed by file name; the third skip wraps back
    // to position 0.
    for (int i = 0; i < 3; ++i) {
        seen[fix->CurrentFile()] = {fix->Candidates(), fix->ProblemText()};
        fix->Skip();
    }
    EXPECT_EQ(fix->Position(), 0) << "Skip on the last goes back to the first";
    ASSERT_EQ(seen.size(), 3);
    const auto first = seen.first();
    EXPECT_EQ(AllFirstThenSorted(first.first), (QStringList{"*All", "1234567", "7654321"}));
    // Compared with endsWith because the problem text may carry more before these words.
    EXPECT_TRUE(first.second.endsWith("2 barcodes found")) << first.second.toStdString();
    const auto second = *std::next(seen.begin());
    EXPECT_TRUE(second.first.isEmpty());
    EXPECT_EQ(second.second, " No acceptable barcodes found.");
    EXPECT_EQ(seen.last().second, "Unspecified Problem.");
    EXPECT_TRUE(seen.last().first.isEmpty());

    QSignalSpy closed(fix.get(), &pv::TProblemFix::closed);
    fix->Exit();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(fix->IsOpen());
    EXPECT_EQ(s.timer(), (QStringList{"off", "on"})) << "on again with the batch view";
}

TEST(ProblemFix, OneCandidateIsSelected) {
    ProblemStation s;
    // Document detection required and no document barcode: a problem with its one barcode.
    s.setup().requireDocumentDetection = true;
    s.MakeProblems({PageWith({{Sym::Code128, "1234567"}})});
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    // One candidate gets no "*All" entry and is put straight into the text.
    EXPECT_EQ(fix->Candidates(), QStringList{"1234567"});
    EXPECT_EQ(fix->Text(), "1234567");
}

TEST(ProblemFix, AnUnreadableProblemIsLoggedAndCanStillBeSkippedOrDeleted) {
    ProblemStation s;
    s.MakeProblems({NoBarcode()});
    QFile broken(s.problems() + "00000000000000000.tif");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    // The broken file becomes the current problem on open.
    EXPECT_EQ(fix->CurrentFile(), "00000000000000000.tif");
    EXPECT_TRUE(s.log().contains("F1.Error Loading filename 00000000000000000.tif"));
    fix->SetText("1234567");
    // Typed text is no help when the page cannot be loaded: Accept writes nothing.
    EXPECT_EQ(fix->Accept().kind, Kind::Nothing) << "nothing is written from a page that cannot be read";
    EXPECT_TRUE(s.Decoded().isEmpty());
    // Delete still works: the file moves into "deleted/", the list shrinks to 1, and the remaining
    // page loads.
    ASSERT_TRUE(fix->Delete());
    EXPECT_TRUE(QFile::exists(s.problems() + "deleted/00000000000000000.tif"));
    EXPECT_EQ(fix->Files().size(), 1);
    EXPECT_FALSE(fix->Page().empty());
}

// --- Accepting typed texts -------------------------------------------------------------------

TEST(ProblemFix, TypedTextsAreCheckedThenNamedOrRefused) {
    struct Case {
        const char* what;
        const char* entityPatterns;
        const char* text;
        Kind kind;
        const char* request; // the name's request part when written
        const char* message; // the start of the message when refused
    };
    // A leading '!' forces text past the number and length checks, but it must still name a file,
    // so "/" and "~" are refused. Blanks are trimmed, and text of blanks alone yields Nothing.
    const QList<Case> cases{
        {"7 digits in 5 to 9", "", "1234567", Kind::Written, "1234567", ""},
        {"3 digits", "", "123", Kind::Refused, "", "Barcode Length (3) Incorrect (5 - 9)"},
        {"no number", "", "12ab567", Kind::Refused, "", "The code entered is not a suitable barcode"},
        {"blanks only", "", "   ", Kind::Nothing, "", ""},
        {"blanks around", "", "  7654321 ", Kind::Written, "7654321", ""},
        {"forced text skips the checks", "", "!ab", Kind::Written, "ab", ""},
        {"forced text that cannot name a file", "", "!a/b", Kind::Refused, "",
         "The code entered is not a suitable barcode\n"},
        {"a number that cannot name a file", "", "1~2345", Kind::Refused, "",
         "The code entered is not a suitable"},
        {"pattern refuses", "9*", "1234567", Kind::Refused, "", "The code entered is not a suitable barcode"},
        {"exact length rule", "length=3", "123", Kind::Written, "123", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProblemStation s;
        // Two problems, so that after one is written another is shown.
        s.MakeProblems({NoBarcode(), NoBarcode()});
        s.setup().digitsRange = {5, 9};
        s.setup().entityValidation = c.entityPatterns;
        auto fix = s.Fix();
        ASSERT_TRUE(fix->Open(kProblems));
        const QString problem = fix->CurrentFile();
        fix->SetText(c.text);
        const AcceptOutcome outcome = fix->Enter();
        EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
        if (c.kind == Kind::Written) {
            ASSERT_EQ(s.Decoded().size(), 1);
            // The document part is "Z" without document types and otherwise one capital letter,
            // followed by the scanner ID and 'z'.
            const QString tag = s.setup().documentTypes.empty() ? "Z" : "[A-Z]";
            EXPECT_TRUE(NamePattern(c.request, tag + s.setup().scannerID + "z", "tif")
                            .match(s.Decoded().first())
                            .hasMatch())
                << s.Decoded().first().toStdString();
            EXPECT_EQ(s.ProblemList().size(), 1) << "the problem and its sidecar are gone";
            EXPECT_FALSE(QFile::exists(s.problems() + pv::SidecarName(problem)));
            EXPECT_NE(fix->CurrentFile(), problem) << "the next problem is shown";
            EXPECT_EQ(pv::TiffPageCount((s.decoded() + s.Decoded().first()).toStdString()), 1);
        } else {
            EXPECT_TRUE(s.Decoded().isEmpty());
            EXPECT_EQ(s.ProblemList().size(), 2) << "the problem stays";
            EXPECT_EQ(fix->CurrentFile(), problem);
            if (c.kind == Kind::Refused) {
                EXPECT_TRUE(outcome.message.startsWith(c.message)) << outcome.message.toStdString();
                // Each refusal's message is also kept as LastMessage.
                EXPECT_EQ(fix->LastMessage(), outcome.message);
            }
        }
    }
}

TEST(ProblemFix, DocumentTypeAndConfirmedPageNumberMakeTheSuffix) {
    ProblemStation s;
    s.MakeProblems({NoBarcode()});
    s.setup().requireDocumentDetection = true;
    s.store().Put(pv::MakeDocumentDefinition(5, "XY-3", "XY", "Consent form", 1, 1, 3, 0));
    s.store().Put(pv::MakeDocumentDefinition(6, "ONE", "ON", "Single sheet", 1, 2, 1, 0));
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    EXPECT_TRUE(fix->DocumentTypesShown());
    // Each item shows label, name and id in parentheses.
    EXPECT_EQ(fix->DocumentTypeItems(),
              (QStringList{"XY-3: Consent form (5)", "ONE: Single sheet (6) [Landscape]"}));
    QSignalSpy focus(fix.get(), &pv::TProblemFix::focusRequested);

    fix->SetText("1234567");
    // With detection required and no type chosen, Accept writes nothing. It returns Focus and
    // emits focusRequested naming the document type control.
    EXPECT_EQ(fix->Accept().kind, Kind::Focus);
    ASSERT_EQ(focus.size(), 1);
    EXPECT_EQ(focus.last().first().value<pv::FixControl>(), pv::FixControl::DocumentTypes);

    // A document barcode typed into the name box chooses the type.
    fix->SetText("XY-3-2");
    // Enter on a document barcode chooses the type instead of writing, and offers page numbers 1
    // to 3 for XY-3.
    EXPECT_EQ(fix->Enter().kind, Kind::DocumentType);
    EXPECT_EQ(fix->DocumentTypeText(), "Consent form (5)");
    EXPECT_TRUE(fix->PageNumberShown());
    EXPECT_EQ(fix->PageNumberItems(), (QStringList{"1", "2", "3"}));

    fix->SetText("1234567");
    // With a type but no confirmed page number, focus moves to the page number control.
    EXPECT_EQ(fix->Accept().kind, Kind::Focus);
    EXPECT_EQ(focus.last().first().value<pv::FixControl>(), pv::FixControl::PageNumber);
    fix->SetPageNumberText("4");
    EXPECT_FALSE(fix->ConfirmPageNumber()) << "beyond the page limit";
    fix->SetPageNumberText("2");
    ASSERT_TRUE(fix->ConfirmPageNumber());
    EXPECT_FALSE(fix->AcceptPageNumberEnabled());
    const AcceptOutcome outcome = fix->Accept();
    ASSERT_EQ(outcome.kind, Kind::Written) << outcome.message.toStdString();
    // The request becomes the typed barcode, '-', file code XY, '+' and the page, which is the
    // same form as the sidecar entries "-XY+2".
    EXPECT_TRUE(NamePattern("1234567-XY+2", "[A-Z]" + s.setup().scannerID + "z", "tif")
                    .match(outcome.written.first())
                    .hasMatch())
        << outcome.written.first().toStdString();

    // A text that names no definition is cleared when the combo is left.
    fix->SetDocumentTypeText("Nothing (77)");
    fix->LeaveDocumentTypes();
    EXPECT_TRUE(fix->DocumentTypeText().isEmpty());
}

TEST(ProblemFix, TheSidecarsDocumentEntryChoosesTheType) {
    ProblemStation s;
    // Two request barcodes and the document barcode of file code XY, page 2.
    s.MakeProblems({PageWith({{Sym::Code128, "1234567", 200, 100},
                              {Sym::Code128, "7654321", 200, 300},
                              {Sym::Code128, "XY-3-2", 200, 500}})},
                   {{"XY-3", "XY"}});
    s.setup().requireDocumentDetection = true;
    s.store().Put(pv::MakeDocumentDefinition(5, "XY-3", "XY", "Consent form", 1, 1, 3, 0));
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    EXPECT_EQ(AllFirstThenSorted(fix->Candidates()), (QStringList{"*All", "1234567", "7654321"}))
        << "the document barcode is no name";
    EXPECT_EQ(fix->DocumentTypeText(), "XY-3: Consent form (5)");
    // With the type preset from the sidecar, accepting the document is disabled and the page
    // number is shown.
    EXPECT_FALSE(fix->AcceptDocumentEnabled());
    EXPECT_TRUE(fix->PageNumberShown());
}

// --- Turning and cropping --------------------------------------------------------------------

TEST(ProblemFix, AQuarterTurnWritesTheCroppedContentTurned) {
    ProblemStation s;
    s.MakeProblems({NoBarcode(), NoBarcode()});
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    fix->SetText("1111111");
    ASSERT_EQ(fix->Accept().kind, Kind::Written);
    // 180 + 270 = 450, which is 90 modulo 360.
    fix->Rotate(180);
    fix->Rotate(270); // 450 modulo 360
    EXPECT_EQ(fix->Rotation(), 90);
    fix->SetText("2222222");
    ASSERT_EQ(fix->Accept().kind, Kind::Written);
    QString upright, turned;
    for (const QString& name : s.Decoded())
        (name.startsWith("1111111") ? upright : turned) = s.decoded() + name;
    const pv::PageLoad a = pv::LoadTiffPage(upright.toStdString(), 0);
    const pv::PageLoad b = pv::LoadTiffPage(turned.toStdString(), 0);
    ASSERT_TRUE(a.ok() && b.ok());
    // The written page is cropped below these bounds, yet it keeps content wider than 600.
    EXPECT_LT(a.page.width(), 1200) << "the white margins are cropped";
    EXPECT_LT(a.page.height(), 1700);
    EXPECT_GT(a.page.width(), 600) << "the content stays";
    const pv::PageBuffer expected = pv::TurnedPage(a.page, 90);
    // Sizes are asserted equal first, so the pixel loop below stays inside both bitmaps.
    ASSERT_EQ(b.page.width(), expected.width());
    ASSERT_EQ(b.page.height(), expected.height());
    const pv::PageBitmap x = expected.view(), y = b.page.view();
    int differing = 0;
    for (int row = 0; row < x.height; ++row)
        for (int col = 0; col < x.width; ++col)
            differing += x.isInk(col, row) != y.isInk(col, row);
    EXPECT_EQ(differing, 0) << "the same content, turned a quarter clockwise";
}

// --- "*All" ----------------------------------------------------------------------------------

TEST(ProblemFix, AllWritesThePrincipalFirstAndAliasesNameItsFile) {
    for (const bool alias : {false, true}) {
        SCOPED_TRACE(alias ? "aliases" : "copies");
        ProblemStation s;
        s.MakeProblems({TwoBarcodes()});
        s.setup().aliasAllowed = alias;
        auto fix = s.Fix();
        ASSERT_TRUE(fix->Open(kProblems));
        // Two candidates preselect nothing; index 0 is "*All".
        ASSERT_EQ(fix->Text(), "");
        fix->SelectCandidate(0);
        ASSERT_EQ(fix->Text(), "*All");
        ASSERT_EQ(fix->Candidates().size(), 3);
        // Candidates keep their search order, so the principal and the other barcode are read by
        // position, not by value.
        const QString principal = fix->Candidates().last();
        const QString other = fix->Candidates()[1];
        const AcceptOutcome outcome = fix->Accept();
        ASSERT_EQ(outcome.kind, Kind::Written) << outcome.message.toStdString();
        ASSERT_EQ(outcome.written.size(), 2);
        // Files written through "*All" end the document part with 'X', where typed texts here got
        // 'z'.
        const QString part = "[A-Z]" + s.setup().scannerID + "X";
        // Without patterns every entry is accepted: the last one is the principal, written first.
        EXPECT_TRUE(NamePattern(principal, part, "tif").match(outcome.written[0]).hasMatch())
            << outcome.written[0].toStdString();
        // With aliases the second file is an .asa whose content names the principal's file;
        // without them it is a full TIFF.
        EXPECT_TRUE(NamePattern(other, part, alias ? "asa" : "tif").match(outcome.written[1]).hasMatch())
            << outcome.written[1].toStdString();
        if (alias) {
            QFile file(s.decoded() + outcome.written[1]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(pv::AliasTarget(file.readAll()), outcome.written[0]);
        }
        EXPECT_TRUE(s.ProblemList().isEmpty());
        // With no problem left, the fix closes itself.
        EXPECT_FALSE(fix->IsOpen()) << "no problem left: back to the batch view";
    }
}

TEST(ProblemFix, AnAllEntryThatFailsKeepsTheProblemWithJustThatEntry) {
    ProblemStation s;
    s.MakeProblems({TwoBarcodes()});
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    // ApplyBarcodeList replaces the candidates: two entries give "*All" first, text "*All" and
    // this problem text.
    fix->ApplyBarcodeList({"1234567", "76~54321"});
    EXPECT_EQ(fix->ProblemText(), "2 barcodes listed.");
    ASSERT_EQ(fix->Text(), "*All");
    s.setup().entityValidation.clear();
    const AcceptOutcome outcome = fix->Accept();
    // "76~54321" cannot name a file, so only 1234567 is written. The result is PartlyWritten with
    // an F15 log line, and the problem keeps "*All" plus just the failed entry.
    ASSERT_EQ(outcome.kind, Kind::PartlyWritten);
    EXPECT_EQ(s.Decoded().size(), 1);
    EXPECT_TRUE(s.log().join('\n').contains(
        "F15.Problem writing to the Decoded Directory. Write Operation was unsuccessful for 76~54321"));
    EXPECT_EQ(s.ProblemList().size(), 1) << "the problem stays";
    EXPECT_EQ(fix->Candidates(), (QStringList{"*All", "76~54321"}));

    // The operator mends the entry; only it is written now.
    fix->ApplyBarcodeList({"7654321"});
    ASSERT_EQ(fix->Accept().kind, Kind::Written);
    EXPECT_EQ(s.Decoded().size(), 2);
    EXPECT_TRUE(s.ProblemList().isEmpty());

    // No acceptable principal.
    ProblemStation t;
    t.MakeProblems({TwoBarcodes()});
    // With only allowedValidation set, the test expects "*All" to find no principal and to refuse
    // with this message.
    t.setup().allowedValidation = "1*";
    auto onlyAllowed = t.Fix();
    ASSERT_TRUE(onlyAllowed->Open(kProblems));
    onlyAllowed->SelectCandidate(0);
    EXPECT_EQ(onlyAllowed->Accept().message,
              "No suitable barcode IDs found. Please enter at least valid barcode ID");
}

// --- Pages without resolution and setups without types --------------------------------------

TEST(ProblemFix, NoResolutionOrNoTypesTakeTheHandTags) {
    struct Case {
        const char* what;
        const char* file;
        bool resolution;
        bool types;
        const char* text;
        const char* expected; // request and tag
    };
    // Pages without vertical resolution and setups without document types take "Z" for typed texts
    // and "X" for forced ones; a page with resolution in a setup with types gets a letter.
    const QList<Case> cases{
        {"PNG without resolution, typed", "intake.png", false, true, "1234567", "1234567~Z"},
        {"PNG without resolution, forced", "intake.png", false, true, "!abc", "abc~X"},
        {"JPEG with resolution", "intake.jpg", true, true, "1234567", "1234567~[A-Z]"},
        {"TIFF, no document types, typed", "", true, false, "1234567", "1234567~Z"},
        {"TIFF, no document types, forced", "", true, false, "!abc", "abc~X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProblemStation s;
        if (QString(c.file).isEmpty()) {
            s.MakeProblems({NoBarcode()});
        } else {
            const pv::PageBuffer page = NoBarcode();
            const std::vector<std::uint8_t> grey = pv::ToGreyTopDown(page.view());
            // One byte per grey pixel, so the row stride equals the width.
            QImage image(grey.data(), page.width(), page.height(), page.width(), QImage::Format_Grayscale8);
            image.setDotsPerMeterX(7874); // 200 dpi
            image.setDotsPerMeterY(7874);
            QBuffer bytes;
            bytes.open(QIODevice::WriteOnly);
            ASSERT_TRUE(image.save(&bytes, QString(c.file).endsWith(".png") ? "PNG" : "JPEG"));
            QByteArray data = bytes.data();
            if (!c.resolution) {
                // Qt always writes a resolution: the PNG loses its pHYs chunk (length, type, 9 bytes, CRC).
                const qsizetype at = data.indexOf("pHYs");
                // The chunk's 4-byte length comes before its type, so the cut starts 4 bytes ahead
                // of it.
                ASSERT_GT(at, 4);
                data.remove(at - 4, 4 + 4 + 9 + 4);
            }
            QFile file(s.problems() + c.file);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(data), data.size());
            file.close();
        }
        if (!c.types) s.setup().documentTypes.clear();
        auto fix = s.Fix();
        ASSERT_TRUE(fix->Open(kProblems));
        // A page whose resolution was stripped reports zero or less.
        EXPECT_EQ(fix->VerticalResolution() > 0, c.resolution);
        fix->SetText(c.text);
        const AcceptOutcome outcome = fix->Accept();
        ASSERT_EQ(outcome.kind, Kind::Written) << outcome.message.toStdString();
        EXPECT_TRUE(
            QRegularExpression(QString("^") + c.expected + s.setup().scannerID + "z[0-9A-F]{10}\\.tif$")
                .match(outcome.written.first())
                .hasMatch())
            << outcome.written.first().toStdString();
        // Written pages are always TIFF, even from PNG or JPEG intake.
        const pv::PageLoad written =
            pv::LoadTiffPage((s.decoded() + outcome.written.first()).toStdString(), 0);
        EXPECT_TRUE(written.ok() && !written.page.empty());
    }
}

// --- Delete ----------------------------------------------------------------------------------

TEST(ProblemFix, DeleteMovesTheProblemIntoDeletedWhereItCanBeRestored) {
    ProblemStation s;
    s.MakeProblems({TwoBarcodes(), NoBarcode()});
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    const QString file = fix->CurrentFile();
    // Delete moves both the image and its sidecar into "deleted/", logs "Deleted <path>" and shows
    // the next problem.
    ASSERT_TRUE(fix->Delete());
    const QString deleted = s.problems() + "deleted/";
    EXPECT_TRUE(QFile::exists(deleted + file));
    EXPECT_TRUE(QFile::exists(deleted + pv::SidecarName(file)));
    EXPECT_EQ(s.ProblemList().size(), 1);
    EXPECT_TRUE(s.log().contains("Deleted " + s.problems() + file));
    EXPECT_NE(fix->CurrentFile(), file);

    // Restored by moving both back: the problem is listed again with its barcodes.
    ASSERT_TRUE(QFile::rename(deleted + file, s.problems() + file));
    ASSERT_TRUE(QFile::rename(deleted + pv::SidecarName(file), s.problems() + pv::SidecarName(file)));
    // Reloading rescans the folder, so the restored problem is listed again.
    fix->LoadCurrentProblem();
    ASSERT_EQ(fix->Files().size(), 2);
    while (fix->CurrentFile() != file)
        fix->Skip();
    EXPECT_EQ(AllFirstThenSorted(fix->Candidates()), (QStringList{"*All", "1234567", "7654321"}));

    // A second delete of the same name never replaces the first one in "deleted".
    ASSERT_TRUE(QFile::copy(s.problems() + file, deleted + file));
    EXPECT_FALSE(fix->Delete());
    EXPECT_TRUE(s.log().contains("F4.Could not delete " + s.problems() + file));
    EXPECT_TRUE(QFile::exists(s.problems() + file)) << "the problem stays";
}

// --- Failures as an unprivileged user ---------------------------------------------------------

TEST(ProblemFix, WriteAndDeleteFailuresKeepTheProblem) {
    ProblemStation s;
    s.MakeProblems({NoBarcode()});
    // The library is loaded and checked before dropping privileges, so later failures come only
    // from the folder modes.
    s.station().imaging().EnsureImagingLibrary();
    ASSERT_TRUE(s.station().imaging().IsLoaded());
    // Everything is opened to all users so the unprivileged fix can take and move problems;
    // Decoded alone is then made read-only.
    Chmod(s.station().dir().path(), 0777);
    for (const char* sub : {"Problems", "Decoded", "BKPImages"})
        Chmod(s.station().folder(sub), 0777);
    for (const QString& name : s.station().entries("Problems"))
        Chmod(s.problems() + name, 0666);
    Chmod(s.decoded(), 0555);
    QString file;
    {
        AsNobody nobody;
        // If the user cannot be switched, the test is skipped instead of failing.
        if (!nobody.unprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
        auto fix = s.Fix();
        ASSERT_TRUE(fix->Open(kProblems));
        file = fix->CurrentFile();
        fix->SetText("1234567");
        // A refused write reports WriteFailed, logs F16 with the Decoded path and puts the problem
        // back in the list.
        EXPECT_EQ(fix->Accept().kind, Kind::WriteFailed);
        EXPECT_TRUE(s.log().join('\n').contains(
            "F16.Problem writing to the Decoded Directory. Write Operation was unsuccessful for " +
            s.decoded()));
        EXPECT_EQ(s.ProblemList(), QStringList{file}) << "the problem is back in the list";
        EXPECT_TRUE(s.Decoded().isEmpty());
    }
    // A read-only Problems folder makes Delete fail with F4.
    Chmod(s.problems(), 0555);
    {
        AsNobody nobody;
        auto fix = s.Fix();
        ASSERT_TRUE(fix->Open(kProblems));
        EXPECT_FALSE(fix->Delete());
        EXPECT_TRUE(s.log().contains("F4.Could not delete " + s.problems() + file));
    }
    // Write access is restored before the final listing.
    Chmod(s.problems(), 0777);
    Chmod(s.decoded(), 0777);
    EXPECT_EQ(s.ProblemList().size(), 1);
    // The folder still holds both the image and its sidecar.
    EXPECT_EQ(s.station().entries("Problems").size(), 2) << "image and sidecar, nothing taken";
}

// --- Two stations on one folder ---------------------------------------------------------------

TEST(ProblemFix, TwoStationsNeverLoseOrDoubleAPage) {
    enum class Act { Accept, Delete };
    struct Case {
        Act first;
        Act second;
    };
    const QList<Case> cases{{Act::Accept, Act::Accept},
                            {Act::Accept, Act::Delete},
                            {Act::Delete, Act::Accept},
                            {Act::Delete, Act::Delete}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 then %2")
                         .arg(c.first == Act::Accept ? "accept" : "delete",
                              c.second == Act::Accept ? "accept" : "delete")
                         .toStdString());
        ProblemStation s;
        s.MakeProblems({NoBarcode()});
        // Only the scanner ID differs, which makes fix b a second station.
        pv::setupinformation other = s.setup();
        other.scannerID = "T2";
        auto a = s.Fix();
        auto b = s.Fix(&other);
        ASSERT_TRUE(a->Open(kProblems));
        ASSERT_TRUE(b->Open(kProblems));
        ASSERT_EQ(a->CurrentFile(), b->CurrentFile());
        // A successful Delete counts as Written and a failed one as TakenElsewhere, so one
        // expectation covers both acts.
        const auto run = [](pv::TProblemFix& fix, Act act) {
            if (act == Act::Delete) return fix.Delete() ? Kind::Written : Kind::TakenElsewhere;
            fix.SetText("1234567");
            return fix.Accept().kind;
        };
        EXPECT_EQ(run(*a, c.first), Kind::Written);
        // Whatever the first station did, the second is told the page was taken elsewhere.
        EXPECT_EQ(run(*b, c.second), Kind::TakenElsewhere);
        EXPECT_TRUE(b->LastMessage().contains("another station")) << b->LastMessage().toStdString();
        EXPECT_EQ(s.Decoded().size(), c.first == Act::Accept ? 1 : 0);
        const QStringList deleted = QDir(s.problems() + "deleted").entryList(QDir::Files);
        // A delete leaves the image and its sidecar in "deleted/".
        EXPECT_EQ(deleted.size(), c.first == Act::Delete ? 2 : 0);
        // No file with these endings may remain in Problems.
        EXPECT_TRUE(
            s.station().entries("Problems").filter(QRegularExpression("\\.(tif|scn|pvtaken)$")).isEmpty());
        // Every written file has content, so no half-written page is left.
        for (const QString& name : s.Decoded())
            EXPECT_GT(QFileInfo(s.decoded() + name).size(), 0);
    }
}

TEST(ProblemFix, AProblemLeftTakenByThisStationReturnsWhenTheFixOpens) {
    ProblemStation s;
    s.MakeProblems({NoBarcode(), NoBarcode()});
    const QStringList files = s.ProblemList();
    // One problem is renamed as taken by this station and the other as taken by station T9.
    const QString mine = pv::TakenProblemName(files[0], s.setup().scannerID);
    const QString theirs = pv::TakenProblemName(files[1], "T9");
    ASSERT_TRUE(QFile::rename(s.problems() + files[0], s.problems() + mine));
    ASSERT_TRUE(QFile::rename(s.problems() + files[1], s.problems() + theirs));
    EXPECT_TRUE(s.ProblemList().isEmpty()) << "taken files are not listed";
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    // Opening returns only this station's taken problem to the list, under its original name.
    EXPECT_EQ(fix->Files(), QStringList{files[0]});
    EXPECT_TRUE(QFile::exists(s.problems() + theirs)) << "another station's stays with it";
}

// --- Detect Barcodes ----------------------------------------------------------------------------

TEST(ProblemFix, DetectBarcodesListsWhatThePageHolds) {
    ProblemStation s;
    s.MakeProblems({TwoBarcodes(), NoBarcode()});
    auto fix = s.Fix();
    ASSERT_TRUE(fix->Open(kProblems));
    // An empty list clears the candidates, so the detection below has to find them again.
    fix->ApplyBarcodeList({});
    ASSERT_TRUE(fix->Candidates().isEmpty());
    // Detection reads the page again and lists what it finds, in this order; on a page without
    // barcodes it returns false.
    ASSERT_TRUE(fix->DetectBarcodes());
    EXPECT_EQ(fix->Candidates(), (QStringList{"*All", "1234567", "7654321"}));
    EXPECT_EQ(fix->ProblemText(), "2 barcodes listed.");
    fix->Skip();
    EXPECT_FALSE(fix->DetectBarcodes()) << "nothing to read on a page without barcodes";
}

// --- The Barcodes dialog ------------------------------------------------------------------------

TEST(BarcodeList, AddTakesOnlyTextsThatCanNameAPage) {
    struct Case {
        const char* what;
        const char* entity;
        const char* allowed;
        const char* typed;
        bool added;
        const char* entry; // as added
        const char* message;
    };
    // Add strips '/', ':', '*' and blanks. The 5-character floor applies to forced texts too
    // ("!abc" fails, "!abcde" passes), and 10 digits is over 9. A matching entity or allowed
    // pattern admits non-numbers and lengths outside the range. The friendly name "barcode" ends
    // the refusal message.
    const QList<Case> cases{
        {"a number", "", "", "1234567", true, "1234567", ""},
        {"removed characters", "", "", " 12/34:56*7 ", true, "1234567", ""},
        {"only removed characters", "", "", "/:*", false, "", ""},
        {"too short", "", "", "123", false, "", "Barcode number or Label too short."},
        {"forced too short", "", "", "!abc", false, "", "Barcode number or Label too short."},
        {"forced", "", "", "!abcde", true, "!abcde", ""},
        {"too long", "", "", "1234567890", false, "", "Barcode number too Long."},
        {"not a number", "", "", "abcdefg", false, "", "The code entered is not a suitable barcode"},
        {"entity pattern", "AB*", "", "ABCDEFGHIJKL", true, "ABCDEFGHIJKL", ""},
        {"allowed pattern", "", "Q*", "Q12345", true, "Q12345", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pv::setupinformation setup;
        setup.digitsRange = {5, 9};
        setup.entityValidation = c.entity;
        setup.allowedValidation = c.allowed;
        setup.friendlyEntityName = "barcode";
        pv::TBarcodeListModel list(setup);
        // Open drops duplicates and sorts, so the three texts become two entries.
        list.Open({"7654321", "1111111", "7654321"});
        EXPECT_EQ(list.Entries(), (QStringList{"1111111", "7654321"}));
        const auto result = list.Add(c.typed);
        EXPECT_EQ(result.added, c.added);
        EXPECT_EQ(result.message, QString(c.message));
        if (c.added) {
            // An added entry becomes both the selection and the edit text.
            EXPECT_TRUE(list.Entries().contains(c.entry));
            EXPECT_EQ(list.EditText(), c.entry);
            EXPECT_EQ(list.Entries().value(list.Selected()), c.entry);
        } else {
            EXPECT_EQ(list.Entries().size(), 2);
        }
    }
    pv::setupinformation setup;
    setup.digitsRange = {5, 9};
    pv::TBarcodeListModel list(setup);
    list.Open({"1111111", "2222222", "3333333"});
    // Removing the last entry selects the new last one. Removing index 0 selects the entry that
    // followed, and its text becomes the edit text.
    list.Select(2);
    list.Remove();
    EXPECT_EQ(list.Entries(), (QStringList{"1111111", "2222222"}));
    EXPECT_EQ(list.Selected(), 1) << "the last one when the removed entry was last";
    list.Select(0);
    list.Remove();
    EXPECT_EQ(list.EditText(), "2222222");
}

} // namespace
