// The editor's model over real setup files in scratch folders: start-up file choice, the
// reading of every record into the controls, the checks, and what a save writes.

#include "FolderAccess.h"
#include "ScriptedPrompt.h"
#include "SetupEditorModel.h"
#include "SetupLoader.h"
#include "SetupStartup.h"
#include "SetupTemplate.h"
#include "SetupWriter.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <acl/libacl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/acl.h>

namespace {

using pv::PromptAnswer;
using pvtest::ScriptedPrompt;
using pvtest::TempDir;

// Converts a QString to std::string for readable GoogleTest output.
std::string S(const QString& s) {
    return s.toStdString();
}

// Replaces the value of every line holding that record number. The list is returned unchanged if
// no line matches.
QStringList WithValue(QStringList lines, int number, const QString& value) {
    for (QString& line : lines)
        if (pv::SetupLineNumber(line) == number) line = pv::ReplaceSetupLineValue(line, value);
    return lines;
}

// Returns the first line with that record number, or an empty string when none has it.
QString LineOf(const QStringList& lines, int number) {
    for (const QString& line : lines)
        if (pv::SetupLineNumber(line) == number) return line;
    return {};
}

// A setup whose folders all exist under `dir`, as the station accepts it.
QStringList GoodSetup(const TempDir& dir) {
    // Starts from the default template merged into the skeleton. Records 1, 5 and 7 are then
    // pointed inside dir, and every folder they need is created.
    QStringList lines = pv::MergeIntoSkeleton(pv::DefaultSetupLines(dir.folder()));
    lines = WithValue(lines, 1, dir.folder() + QStringLiteral("Scan/"));
    for (const char* sub : {"Scan", "Problems", "Decoded", "Remote", "BKPImages", "fax/list"})
        QDir().mkpath(dir.file(QString::fromLatin1(sub)));
    lines = WithValue(lines, 5, dir.folder() + QStringLiteral("store/****...."));
    lines = WithValue(lines, 7, dir.folder() + QStringLiteral("media/"));
    QDir().mkpath(dir.file(QStringLiteral("store")));
    QDir().mkpath(dir.file(QStringLiteral("media")));
    // Record 18 is the scanner ID.
    return WithValue(lines, 18, QStringLiteral("T1"));
}

// A writer with empty callbacks for the database copy and for folder access.
pv::SetupWriter Writer(pv::SetupEditorModel& model, ScriptedPrompt& prompt) {
    return pv::SetupWriter(model, prompt, {}, {});
}

// ---------------------------------------------------------------------------------------
// Start-up: which file the editor edits.

struct StartupCase {
    const char* name;
    bool argument;          // the command line names "chosen/edit.inf"
    bool argumentExists;    // ... and it exists
    const char* configFile; // the setup file in the configuration directory, or null
    bool programFile;       // "pagevane.inf" in the program directory
    bool configWritable;    // the configuration directory exists (a copy into it can work)
    bool databaseCopy;      // the database holds a copy
    const char* expected;   // "argument", "config:<name>", "program"
    // The program directory's file was copied into the configuration directory.
    bool copied;
    // The database copy was written into the configuration directory.
    bool fetched;
};

// GoogleTest prints a case by its name in failure messages.
void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupChoiceTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupChoiceTest, ChoosesTheFileToEdit) {
    const StartupCase& c = GetParam();
    TempDir dir;
    const QString config = dir.file(QStringLiteral("config"));
    const QString program = dir.file(QStringLiteral("bin"));
    QDir().mkpath(program);
    if (c.configWritable) QDir().mkpath(config);
    if (c.configFile) dir.write(QStringLiteral("config/") + QString::fromLatin1(c.configFile), "1|a|b|c\r\n");
    if (c.programFile) dir.write(QStringLiteral("bin/pagevane.inf"), "program\r\n");
    const QString argument = c.argument ? dir.file(QStringLiteral("chosen/edit.inf")) : QString();
    if (c.argumentExists) dir.write(QStringLiteral("chosen/edit.inf"), "argument\r\n");
    int fetches = 0;
    // A fake fetch that counts its calls. With no database copy it fails with a reason; otherwise
    // it writes one "fetched" line.
    const pv::FetchSetupCopy fetch = [&](const QString& path, QString* error) {
        ++fetches;
        if (!c.databaseCopy) {
            *error = QStringLiteral("The database holds no copy of the setup");
            return false;
        }
        return pv::WriteSetupLines(path, {QStringLiteral("fetched")}).ok;
    };

    const pv::StartupFile chosen = pv::ChooseSetupFile(argument, config + QLatin1Char('/'), program, fetch);

    const QString expected = QString::fromLatin1(c.expected);
    if (expected == QLatin1String("argument"))
        EXPECT_EQ(S(chosen.path), S(argument));
    else if (expected == QLatin1String("program"))
        EXPECT_EQ(S(chosen.path), S(QDir(program).filePath(QStringLiteral("pagevane.inf"))));
    else
        EXPECT_EQ(S(chosen.path), S(QDir(config).filePath(expected.mid(7))));
    EXPECT_EQ(chosen.copiedFromProgramDirectory, c.copied);
    EXPECT_EQ(chosen.fetchedFromDatabase, c.fetched);
    if (c.copied) {
        EXPECT_EQ(dir.read(QStringLiteral("config/pagevane.inf")), QByteArray("program\r\n"));
        EXPECT_TRUE(QFile::exists(QDir(program).filePath(QStringLiteral("pagevane.inf")))) << "source kept";
    }
    if (c.fetched) {
        EXPECT_EQ(dir.read(QStringLiteral("config/pagevane.inf")), QByteArray("fetched\r\n"));
    }
    // The database is asked only when neither the argument, a configuration file nor the program
    // file exists. Its copy is the last resort.
    EXPECT_EQ(fetches > 0, !c.argumentExists && !c.configFile && !c.programFile);
}

// The order of preference runs like this: an existing argument, then a configuration file matched
// in any case, then a copy of the program file, then the program file itself if the copy fails,
// then the database copy. With nothing anywhere, the configuration path is still chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupChoiceTest,
    ::testing::Values(StartupCase{"ArgumentExists", true, true, "pagevane.inf", true, true, false, "argument",
                                  false, false},
                      StartupCase{"ConfigFileAnyCase", false, false, "PageVane.INF", true, true, false,
                                  "config:PageVane.INF", false, false},
                      StartupCase{"MissingArgumentCopiesProgramFile", true, false, nullptr, true, true, false,
                                  "config:pagevane.inf", true, false},
                      StartupCase{"NoConfigCopiesProgramFile", false, false, nullptr, true, true, false,
                                  "config:pagevane.inf", true, false},
                      StartupCase{"CopyFailsEditsProgramFile", false, false, nullptr, true, false, false,
                                  "program", false, false},
                      StartupCase{"NothingFetchesDatabaseCopy", false, false, nullptr, false, true, true,
                                  "config:pagevane.inf", false, true},
                      StartupCase{"NothingAnywhere", false, false, nullptr, false, true, false,
                                  "config:pagevane.inf", false, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(StartupLinesTest, MissingOrEmptyFileGivesTheDefaultTemplate) {
    TempDir dir;
    dir.write(QStringLiteral("empty.inf"), "");
    // A missing file and an empty file are treated alike.
    for (const QString& path :
         {dir.file(QStringLiteral("missing.inf")), dir.file(QStringLiteral("empty.inf"))}) {
        const pv::StartupLines start = pv::LoadStartupLines(path, dir.folder());
        EXPECT_TRUE(start.fromDefaultTemplate) << S(path);
        // Record 1 of the template points at a "Scan" folder under the given folder, with its
        // description text.
        EXPECT_EQ(S(LineOf(start.lines, 1)),
                  S(QStringLiteral("1|Scan Directory|") + dir.folder() +
                    QStringLiteral("Scan|This is the directory where scanned "
                                   "images are deposited by the Scanning Process.")));
    }
}

TEST(StartupLinesTest, UncreatableConfigurationDirectoryIsNamed) {
    TempDir dir;
    dir.write(QStringLiteral("file"), "x");
    // A path below a plain file can never become a directory.
    const QString folder = dir.file(QStringLiteral("file/config/"));
    const QString message = pv::EnsureConfigurationDirectory(folder);
    // The message names the folder and the environment variable that sets it.
    EXPECT_TRUE(message.contains(folder)) << S(message);
    EXPECT_TRUE(message.contains(QLatin1String("PAGEVANE_CONFIG_DIR"))) << S(message);
    EXPECT_TRUE(pv::EnsureConfigurationDirectory(dir.file(QStringLiteral("new/config/"))).isEmpty());
}

// ---------------------------------------------------------------------------------------
// Reading: nothing read is lost.

TEST(EditorReadingTest, BadRecord14KeepsEveryOtherRecordAndWritesThemBackUnchanged) {
    TempDir dir;
    QStringList lines = GoodSetup(dir);
    lines = WithValue(lines, 14, QStringLiteral("abc"));
    lines = WithValue(lines, 18, QStringLiteral("Q7"));
    lines = WithValue(lines, 22, QStringLiteral("Y")); // a check box: "yes" when saved anew
    lines = WithValue(lines, 23, QStringLiteral("12??*"));
    lines = WithValue(lines, 24, QStringLiteral("2")); // colour depth as an index
    lines = WithValue(lines, 25, QStringLiteral("yes"));
    lines = WithValue(lines, 26, QStringLiteral("12")); // beyond "Tenth"
    lines = WithValue(lines, 27, QStringLiteral("20")); // beyond "15"
    lines = WithValue(lines, 29, QStringLiteral("1~0~1"));
    lines = WithValue(lines, 31, QStringLiteral(" 99* "));
    lines = WithValue(lines, 33, QStringLiteral("MRN"));
    pv::SetupEditorModel model;
    // Apply reads every record even when one is bad. It returns the messages, the last for record
    // 14, and marks the bad field red.
    const auto messages = model.Apply(lines);

    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(S(messages.back().text), S(pv::NotAnIntegerMessage(QStringLiteral("abc"))));
    EXPECT_TRUE(model.RedFields().contains(QString::fromLatin1(pv::EditorField::MinimumPageHeight)));
    const pv::SetupFormValues& f = model.Form();
    EXPECT_EQ(S(f.minimumPageHeight), "abc");
    EXPECT_EQ(S(f.scannerId), "Q7");
    EXPECT_TRUE(f.showLisCounter);
    EXPECT_EQ(S(f.entityValidation), "12??*");
    EXPECT_EQ(S(f.colourDepth.CurrentText()), "2");
    // A value outside the list is kept as an extra entry, and the selection points at it.
    EXPECT_EQ(f.colourDepth.current, f.colourDepth.extraIndex);
    EXPECT_EQ(S(f.scanLines.CurrentText()), "12");
    EXPECT_EQ(S(f.falsePositiveThreshold.CurrentText()), "20");
    EXPECT_TRUE(f.otherOptions[5]);
    EXPECT_TRUE(f.barcodeSizes[0] && !f.barcodeSizes[1] && f.barcodeSizes[2]);
    EXPECT_EQ(S(f.friendlyEntityName), "MRN");

    // Fixing the one bad field makes the setup writable.
    model.EditForm().minimumPageHeight = QStringLiteral("60");
    ScriptedPrompt prompt;
    const QString path = dir.file(QStringLiteral("pagevane.inf"));
    ASSERT_TRUE(Writer(model, prompt).WriteTo(path).written) << S(prompt.LastTold());
    const auto saved = pv::ReadSetupLines(path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(S(LineOf(*saved, 14)), S(pv::ReplaceSetupLineValue(LineOf(lines, 14), QStringLiteral("60"))));
    // Records not edited are written back with their original text, so "Y" and the out-of-range
    // values survive.
    for (int record = 15; record <= 33; ++record)
        EXPECT_EQ(S(LineOf(*saved, record)), S(LineOf(lines, record))) << "record " << record;
}

TEST(EditorReadingTest, ChangedExtraEntryIsWrittenFromTheList) {
    TempDir dir;
    pv::SetupEditorModel model;
    // Both records hold values outside their lists, so each becomes an extra entry.
    model.Apply(WithValue(WithValue(GoodSetup(dir), 27, QStringLiteral("20")), 26, QStringLiteral("12")));
    model.EditForm().falsePositiveThreshold.current = 4;
    model.EditForm().scanLines.current = 0;
    QString error;
    const auto lines = model.BuildLines(&error);
    ASSERT_TRUE(lines) << S(error);
    // Picking list index 4 writes that entry's text, "5", instead of the kept "20". Likewise index
    // 0 writes "1".
    EXPECT_EQ(S(pv::SetupLineField(LineOf(*lines, 27), 3)), "5");
    EXPECT_EQ(S(pv::SetupLineField(LineOf(*lines, 26), 3)), "1");
}

TEST(EditorReadingTest, UnknownModeWordIsKeptAsAnExtraEntry) {
    TempDir dir;
    pv::SetupEditorModel model;
    model.Apply(WithValue(GoodSetup(dir), 16, QStringLiteral("FUTUREMODE")));
    // An unknown mode word is shown as an extra entry and written back as read.
    EXPECT_EQ(S(model.Form().mode.CurrentText()), "FUTUREMODE");
    QString error;
    EXPECT_EQ(S(pv::SetupLineField(LineOf(*model.BuildLines(&error), 16), 3)), "FUTUREMODE");
}

// ---------------------------------------------------------------------------------------
// Field behaviour.

TEST(EditorFieldTest, ViewableAndBackupSizesOnLeaving) {
    struct Case {
        const char* viewable;
        const char* backup;
        const char* viewableAfter;
        const char* backupAfter;
    };
    // A viewable size above the backup size is lowered to it. A backup size that is not a number,
    // or above 100, becomes 100. Example: "50"/"150" gives "50"/"100".
    const Case cases[] = {{"120", "100", "100", "100"},
                          {"90", "60", "60", "60"},
                          {"50", "abc", "50", "100"},
                          {"50", "150", "50", "100"}};
    for (const Case& c : cases) {
        pv::SetupEditorModel model;
        model.EditForm().viewableSize = QString::fromLatin1(c.viewable);
        model.EditForm().backupSize = QString::fromLatin1(c.backup);
        model.LeaveBackupSize();
        model.LeaveViewableSize();
        EXPECT_EQ(S(model.Form().viewableSize), c.viewableAfter) << c.viewable << "/" << c.backup;
        EXPECT_EQ(S(model.Form().backupSize), c.backupAfter) << c.viewable << "/" << c.backup;
    }
}

TEST(EditorFieldTest, RemoteScannerHidesRow7AndKeepsRecord7) {
    TempDir dir;
    const QStringList lines = GoodSetup(dir);
    pv::SetupEditorModel model;
    model.Apply(lines);
    model.SetMode(1); // "Remote Scanner"
    // Remote Scanner mode hides row 7, but record 7 is still written with its old value.
    EXPECT_FALSE(model.Row(7)->shown);
    QString error;
    const auto built = model.BuildLines(&error);
    EXPECT_EQ(S(LineOf(*built, 7)), S(LineOf(lines, 7)));
    // The mode list index 1 is written as the word "REMOTE".
    EXPECT_EQ(S(pv::SetupLineField(LineOf(*built, 16), 3)), "REMOTE");
    model.SetMode(5); // "Peer Group Leader"
    EXPECT_TRUE(model.Row(7)->shown);
}

TEST(EditorFieldTest, UncheckedRow7WritesDriveDisabledAndSwitchesSigningOff) {
    TempDir dir;
    // Record 21 starts with "1", which makes signing available.
    QStringList lines = WithValue(GoodSetup(dir), 21, QStringLiteral("1~My~ Lab~0A1B~lab@example.org"));
    pv::SetupEditorModel model;
    model.Apply(lines);
    ASSERT_TRUE(model.SigningAvailable());
    const QString folder = model.Row(7)->text;
    model.SetRow7Checked(false);
    EXPECT_FALSE(model.SigningAvailable());
    QString error;
    auto built = model.BuildLines(&error);
    // With row 7 unticked, record 7 holds "Drive Disabled". The first "~" field of record 21 turns
    // to "0", switching signing off.
    EXPECT_EQ(S(pv::SetupLineField(LineOf(*built, 7), 3)), "Drive Disabled");
    EXPECT_EQ(S(pv::SetupLineField(LineOf(*built, 21), 3)), "0~My~ Lab~0A1B~lab@example.org");
    model.SetRow7Checked(true);
    // Ticking row 7 again brings back the folder text it had, and record 21 as read.
    EXPECT_EQ(S(model.Row(7)->text), S(folder));
    built = model.BuildLines(&error);
    EXPECT_EQ(S(LineOf(*built, 21)), S(LineOf(lines, 21)));
}

TEST(EditorFieldTest, BarcodeSizesFollowTheSymbologies) {
    pv::SetupEditorModel model;
    // With every format cleared, the enabled sizes follow only the formats ticked below.
    model.EditForm().barcodeFormats.fill(false);
    model.EditForm().barcodeFormats[14] = true; // CODE 128 only
    EXPECT_FALSE(model.BarcodeSizeEnabled(0));
    EXPECT_TRUE(model.BarcodeSizeEnabled(4));
    model.EditForm().barcodeFormats[14] = false;
    model.EditForm().barcodeFormats[7] = true; // CODE 39
    EXPECT_TRUE(model.BarcodeSizeEnabled(3));
    EXPECT_FALSE(model.BarcodeSizeEnabled(7));
}

TEST(EditorFieldTest, OptionsWordOfTheTemplateRoundTrips) {
    TempDir dir;
    pv::SetupEditorModel model;
    model.Apply(GoodSetup(dir));
    // The template's options word is read intact.
    EXPECT_EQ(model.Options().bits(), 3224109062u);
    model.EditForm().searchOption = 0;
    model.MarkChanged();
    // Setting searchOption to 0 and marking the change rebuilds the word: bit 0x00200000 is
    // cleared, and 0x01000000 and 0x1 are set.
    EXPECT_EQ(model.Options().bits(), (3224109062u & ~0x00200000u) | 0x01000000u | 0x1u);
}

// ---------------------------------------------------------------------------------------
// Checks before writing, with their exact texts.

struct CheckCase {
    const char* name;
    int record; // a record to change, or 0
    const char* value;
    // -1 leaves the document grid alone. Otherwise the first row's size and target zone are set
    // from the two fields below.
    int documentSize; // -1: leave the grid; else set the first row's size text
    const char* size;
    const char* tzone;
    const char* message;
    const char* caption;
    const char* redField;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class EditorCheckTest : public ::testing::TestWithParam<CheckCase> {};

// Each case must refuse to write, leave no file, and tell exactly one message with its caption. If
// a field is given, it must be marked red.
TEST_P(EditorCheckTest, RefusesWithItsMessageAndWritesNothing) {
    const CheckCase& c = GetParam();
    TempDir dir;
    QStringList lines = GoodSetup(dir);
    if (c.record) lines = WithValue(lines, c.record, QString::fromLatin1(c.value));
    pv::SetupEditorModel model;
    model.Apply(lines);
    if (c.documentSize >= 0) {
        model.EditForm().documents[0].size = QString::fromLatin1(c.size);
        model.EditForm().documents[0].targetZone = QString::fromLatin1(c.tzone);
    }
    ScriptedPrompt prompt;
    const QString path = dir.file(QStringLiteral("out.inf"));
    EXPECT_FALSE(Writer(model, prompt).WriteTo(path).written);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(prompt.told.size(), 1u);
    EXPECT_EQ(S(prompt.told[0].text), c.message);
    EXPECT_EQ(S(prompt.told[0].caption), c.caption);
    if (c.redField) {
        EXPECT_TRUE(model.RedFields().contains(QString::fromLatin1(c.redField)));
    }
}

// Record 13 holds two comma-separated digit counts: a non-number marks the minimum red, a zero
// maximum marks the maximum. The last three cases come from the station's own loader checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorCheckTest,
    ::testing::Values(
        CheckCase{"DigitsNotNumber", 13, "x,9", -1, "", "", pv::kInvalidFieldMessage,
                  pv::kInvalidFieldCaption, pv::EditorField::DigitsMinimum},
        CheckCase{"DigitsZero", 13, "5,0", -1, "", "", pv::kInvalidFieldMessage, pv::kInvalidFieldCaption,
                  pv::EditorField::DigitsMaximum},
        CheckCase{"HeightNotNumber", 14, "5o", -1, "", "", pv::kInvalidFieldMessage, pv::kInvalidFieldCaption,
                  pv::EditorField::MinimumPageHeight},
        CheckCase{"EmptySize", 0, "", 0, "", "14",
                  "The Size value \"\" in Document \"A5\" is not a valid number value.",
                  "Invalid Document Entry", nullptr},
        CheckCase{"TZoneText", 0, "", 0, "148", "top",
                  "The TZone value \"top\" in Document \"A5\" is not a valid number value.",
                  "Invalid Document Entry", nullptr},
        CheckCase{"SizeBelowMinimum", 0, "", 0, "49", "14",
                  "The Size value \"49\" in Document \"A5\" is larger than the specified Minimum File Size.",
                  "Invalid Document Entry", nullptr},
        CheckCase{"CertificateMissing", 21, "1~My~~~", -1, "", "", pv::kCertificateNotSetMessage,
                  pv::kCertificateNotSetCaption, nullptr},
        // What the station's own loader would refuse is not written either.
        CheckCase{"StationScannerId", 18, "a/b", -1, "", "",
                  "Record 18 \"Scanner ID\" of the setup file does not hold a valid Scanner ID: \"a/b\" "
                  "cannot be part "
                  "of an image name (file name \"a/b\" contains a path separator)",
                  "Setup Refused", pv::EditorField::ScannerId},
        CheckCase{"StationCriticalDirectory", 2, "", -1, "", "", pv::kCriticalDirectoryMessage,
                  "Setup Refused", "Directory2"},
        CheckCase{"StationViewableZero", 19, "0:100:1", -1, "", "", pv::kSetupContainsErrorsMessage,
                  "Setup Refused", pv::EditorField::ViewableSize}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------
// Writing.

struct TargetCase {
    // A setup file already in the folder under some letter case, or null for none.
    const char* existing; // setup file already in the configuration directory, or null
    // The file name the save is expected to write.
    const char* written;
};

TEST(EditorSaveTest, SaveWritesOverTheSetupFileFoundWithoutRegardToCase) {
    const TargetCase cases[] = {
        {"pagevane.inf", "pagevane.inf"}, {"PageVane.INF", "PageVane.INF"}, {nullptr, "pagevane.inf"}};
    for (const TargetCase& c : cases) {
        TempDir dir;
        if (c.existing) dir.write(QString::fromLatin1(c.existing), "old\r\n");
        pv::SetupEditorModel model;
        model.Apply(GoodSetup(dir));
        model.EditForm().scannerId = QStringLiteral("S9");
        ScriptedPrompt prompt;
        // Save asks one question. On a yes it writes into the folder, over any setup file found
        // there in whatever letter case.
        const pv::WriteOutcome outcome = Writer(model, prompt).Save(dir.folder());
        ASSERT_TRUE(outcome.written) << S(prompt.LastTold());
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(S(prompt.asked[0].text), pv::kSavingQuestion);
        EXPECT_EQ(S(prompt.asked[0].caption), pv::kSavingCaption);
        EXPECT_EQ(S(outcome.path), S(dir.file(QString::fromLatin1(c.written))));
        const QStringList setupFiles =
            QDir(dir.path()).entryList({QStringLiteral("*.inf"), QStringLiteral("*.INF")}, QDir::Files);
        // Exactly one setup file remains, so no second file was made in another case.
        EXPECT_EQ(setupFiles, QStringList{QString::fromLatin1(c.written)});
        EXPECT_EQ(S(prompt.LastTold()), S(outcome.path + QStringLiteral(" Saved!")));
        // Loading the written file back gives the changed scanner ID.
        EXPECT_EQ(S(pv::LoadSetupFile(outcome.path, dir.folder()).setup.scannerID), "S9");
    }
}

TEST(EditorSaveTest, AnsweringNoToTheSaveQuestionWritesNothing) {
    TempDir dir;
    pv::SetupEditorModel model;
    model.Apply(GoodSetup(dir));
    ScriptedPrompt prompt;
    // The scripted answer to the save question is No.
    prompt.answers = {PromptAnswer::No};
    EXPECT_FALSE(Writer(model, prompt).Save(dir.folder()).written);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("pagevane.inf"))));
}

TEST(EditorSaveTest, ChangedScannerIdChangesOnlyLine18) {
    TempDir dir;
    const QStringList lines = GoodSetup(dir);
    const QString path = dir.file(QStringLiteral("pagevane.inf"));
    // The file is written and read back first, so the comparison starts from the writer's own
    // bytes.
    ASSERT_TRUE(pv::WriteSetupLines(path, lines).ok);
    const QByteArray before = dir.read(QStringLiteral("pagevane.inf"));
    pv::SetupEditorModel model;
    model.Apply(*pv::ReadSetupLines(path));
    model.EditForm().scannerId = QStringLiteral("NEW");
    model.MarkChanged();
    ScriptedPrompt prompt;
    ASSERT_TRUE(Writer(model, prompt).Save(dir.folder()).written) << S(prompt.LastTold());
    const QList<QByteArray> a = before.split('\n');
    const QList<QByteArray> b = dir.read(QStringLiteral("pagevane.inf")).split('\n');
    // Only the line for record 18, at index 18 of this file, may differ, and only in its value.
    // All other lines stay byte for byte the same.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        if (i == 18)
            EXPECT_EQ(b[i].toStdString(),
                      pv::ReplaceSetupLineValue(QString::fromLatin1(a[i]), QStringLiteral("NEW"))
                          .toLatin1()
                          .toStdString());
        else
            EXPECT_EQ(a[i], b[i]) << "line " << i;
}

TEST(EditorSaveTest, MissingFoldersAreOfferedForCreation) {
    struct Case {
        PromptAnswer answer;
        bool written;
        bool created;
    };
    // Yes creates the folder and writes. No writes without creating it. Cancel does neither.
    for (const Case& c : {Case{PromptAnswer::Yes, true, true}, Case{PromptAnswer::No, true, false},
                          Case{PromptAnswer::Cancel, false, false}}) {
        TempDir dir;
        const QString missing = dir.folder() + QStringLiteral("new/remote/");
        pv::SetupEditorModel model;
        model.Apply(WithValue(GoodSetup(dir), 4, missing));
        ScriptedPrompt prompt;
        prompt.answers = {c.answer};
        const QString path = dir.file(QStringLiteral("out.inf"));
        EXPECT_EQ(Writer(model, prompt).WriteTo(path).written, c.written);
        ASSERT_EQ(prompt.asked.size(), 1u);
        // The single question names the missing folder exactly.
        EXPECT_EQ(S(prompt.asked[0].text), S(pv::DirectoryQuestion(missing)));
        EXPECT_EQ(S(prompt.asked[0].caption), pv::kDirectoryCaption);
        EXPECT_EQ(QFileInfo(missing).isDir(), c.created);
        EXPECT_EQ(QFile::exists(path), c.written);
    }
}

TEST(EditorSaveTest, FailedAccessAndCopyAddLinesToSaved) {
    TempDir dir;
    pv::SetupEditorModel model;
    model.Apply(GoodSetup(dir));
    ScriptedPrompt prompt;
    QString stored;
    QStringList granted;
    pv::SetupWriter writer(
        model, prompt,
        [&](const QString& text) {
            stored = text;
            return QStringLiteral("could not connect to server");
        },
        [&](const QString& folder) {
            granted << folder;
            return QStringLiteral("Operation not supported");
        });
    const QString path = dir.file(QStringLiteral("pagevane.inf"));
    const pv::WriteOutcome outcome = writer.WriteTo(path);
    // Neither failure stops the file from being written.
    ASSERT_TRUE(outcome.written);
    // The text stored as the database copy equals the bytes just written.
    EXPECT_EQ(stored, QString::fromLatin1(dir.read(QStringLiteral("pagevane.inf"))));
    EXPECT_EQ(granted.size(), 3); // scan, problems and decoded folders
    // The "Saved!" line is followed by one line per folder that could not be granted access, in
    // order. The failed database copy comes last.
    const QString expected =
        path + QStringLiteral(" Saved!\nThe users group could not be given access to ") + granted[0] +
        QStringLiteral(": Operation not supported\nThe users group could not be given access to ") +
        granted[1] +
        QStringLiteral(": Operation not supported\nThe users group could not be given access to ") +
        granted[2] +
        QStringLiteral(": Operation not supported\nThe database copy of the setup was not stored: could not "
                       "connect to server");
    EXPECT_EQ(S(prompt.LastTold()), S(expected));
}

// ---------------------------------------------------------------------------------------
// The access list of the scan, problems and decoded folders, read back.

bool GroupHasRwx(acl_t acl, gid_t gid) {
    acl_entry_t entry;
    // Walks the entries from ACL_FIRST_ENTRY, then ACL_NEXT_ENTRY, while acl_get_entry returns 1.
    // It stops at the end (0) or on an error.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_get_tag_type(entry, &tag);
        if (tag != ACL_GROUP) continue;
        // Only named-group entries carry a qualifier. The qualifier is freed with acl_free once
        // compared.
        auto* q = static_cast<gid_t*>(acl_get_qualifier(entry));
        const bool same = q && *q == gid;
        acl_free(q);
        if (!same) continue;
        acl_permset_t p;
        acl_get_permset(entry, &p);
        // True only when the first entry for that gid has read, write and execute.
        return acl_get_perm(p, ACL_READ) == 1 && acl_get_perm(p, ACL_WRITE) == 1 &&
               acl_get_perm(p, ACL_EXECUTE) == 1;
    }
    // No entry for the group was found.
    return false;
}

TEST(FolderAccessTest, UsersGroupGetsFullControlInheritedByNewFiles) {
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("Scan"));
    QDir().mkpath(folder);
    const group* users = getgrnam(pv::kUsersGroupName);
    // The test cannot go on without the "users" group, so it stops here.
    ASSERT_NE(users, nullptr) << "the group \"users\" exists on every Debian system";
    const gid_t gid = users->gr_gid;
    ASSERT_EQ(S(pv::GrantGroupFullControl(folder)), "");
    // The default ACL is what files created later in the folder inherit, so both lists are
    // checked.
    for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
        acl_t acl = acl_get_file(QFile::encodeName(folder).constData(), type);
        ASSERT_NE(acl, nullptr);
        EXPECT_TRUE(GroupHasRwx(acl, gid)) << (type == ACL_TYPE_ACCESS ? "access" : "default");
        acl_free(acl);
    }
    // Twice is the same as once.
    EXPECT_EQ(S(pv::GrantGroupFullControl(folder)), "");
    // A missing folder or an unknown group name gives an error text.
    EXPECT_FALSE(pv::GrantGroupFullControl(dir.file(QStringLiteral("missing"))).isEmpty());
    EXPECT_FALSE(pv::GrantGroupFullControl(folder, QStringLiteral("no-such-group-xyz")).isEmpty());
}

} // namespace
