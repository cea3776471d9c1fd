/*
 * Exercises the small per-station state files: the session settings file that holds the current
 * alias profile, the marker file that disables the service, the scanner identifier file, and the
 * folder helpers. Each test builds its files in a TempDir, so the functions under test only ever
 * see the folder passed to them. The scanner ID tests feed AskScannerID scripted answers through a
 * callable. They count how often it asked and check the file it leaves behind. The folder test
 * changes an environment variable for a while and restores it before its last checks.
 */
#include "ScannerId.h"
#include "StateFiles.h"
#include "StationFolders.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

using pvtest::TempDir;

TEST(SessionSettings, CurrentAliasProfileRoundTripKeepsOtherLines) {
    TempDir config;
    // With no settings file at all, loading gives an empty name rather than an error.
    EXPECT_TRUE(pv::LoadCurrentAliasProfile(config.folder()).isEmpty()) << "no file: empty";

    ASSERT_TRUE(pv::SaveCurrentAliasProfile("Ward 5", config.folder()).ok);
    EXPECT_EQ(config.read("sessionSettings.txt"), QByteArray("CURRENTALIASPROFILE=Ward 5\r\n"));
    EXPECT_EQ(pv::LoadCurrentAliasProfile(config.folder()), QString("Ward 5"));

    // Bare LF endings, a lowercase key and a value holding '=' are all accepted: the value is
    // everything after the first '=', so it reads as "Old=Name".
    config.write("sessionSettings.txt", "LASTUSER=anna\ncurrentAliasProfile=Old=Name\r\nZOOM=100\n");
    EXPECT_EQ(pv::LoadCurrentAliasProfile(config.folder()), QString("Old=Name"))
        << "key without regard to case";
    // Saving rewrites only the matching line in place and keeps the other lines in their order.
    // Every line ending in the rewritten file becomes CRLF.
    ASSERT_TRUE(pv::SaveCurrentAliasProfile("Theatre", config.folder()).ok);
    EXPECT_EQ(config.read("sessionSettings.txt"),
              QByteArray("LASTUSER=anna\r\nCURRENTALIASPROFILE=Theatre\r\nZOOM=100\r\n"));

    config.write("sessionSettings.txt", "LASTUSER=anna\r\n");
    EXPECT_TRUE(pv::LoadCurrentAliasProfile(config.folder()).isEmpty()) << "no key: empty";
}

TEST(SessionSettings, FileNameWithoutRegardToCaseAndLineBreaksRefused) {
    TempDir config;
    config.write("SESSIONSETTINGS.TXT", "CURRENTALIASPROFILE=Ward 5\r\n");
    EXPECT_EQ(pv::LoadCurrentAliasProfile(config.folder()), QString("Ward 5"));

    // A CR/LF inside the value would otherwise add a ZOOM line to the file, so the save is refused
    // with ok false.
    const auto refused = pv::SaveCurrentAliasProfile("Ward\r\nZOOM=1", config.folder());
    EXPECT_FALSE(refused.ok);
    ASSERT_TRUE(pv::SaveCurrentAliasProfile("Ward 6", config.folder()).ok);
    // The file is found by a case-insensitive name and rewritten under its existing upper-case
    // name; no second, lower-case file appears.
    EXPECT_EQ(config.entries(), QStringList{"SESSIONSETTINGS.TXT"}) << "the existing file is updated";
    EXPECT_EQ(config.read("SESSIONSETTINGS.TXT"), QByteArray("CURRENTALIASPROFILE=Ward 6\r\n"));
}

TEST(ServiceDisabledByUser, PresenceOfTheFileInAnyCase) {
    TempDir user;
    EXPECT_FALSE(pv::ServiceDisabledByUser(user.folder()));
    user.write("DISABLE_SERVICE.TXT", "");
    EXPECT_TRUE(pv::ServiceDisabledByUser(user.folder()));
    // A path into a folder that does not exist reads as not disabled.
    EXPECT_FALSE(pv::ServiceDisabledByUser(user.file("missing/")));
}

TEST(ScannerId, ValidIdentifiers) {
    // One and five characters fail while two and four pass; the other cases probe '~', '/', dots,
    // tabs, a leading space and 8-bit characters.
    const std::pair<const char*, bool> cases[] = {
        {"T1", true},
        {"ABCD", true},
        {"A", false},
        {"ABCDE", false},
        {"", false},
        {"A~B", false},
        {"A/B", false},
        {"..", false},
        {"A\tB", false},
        {" T1", false},
        {"\xC3\x84"
         "1",
         true},
        {"\xD0\x96"
         "1",
         false}, // an 8-bit letter, and one outside the 8-bit set
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(pv::IsValidScannerId(id), valid) << id;
}

// Answers the input box from a script, counting the questions.
struct ScriptedAnswers {
    QStringList answers;
    int asked = 0;
    // QStringList::value past the end gives an empty string, which AskScannerID treats as Cancel;
    // asked counts every call, including that last one.
    QString operator()() { return answers.value(asked++); }
};

TEST(AskScannerID, AsksAgainUntilValidOrCancelledAndWritesTheFile) {
    TempDir config;
    // Three invalid answers come first. " T1 " is then trimmed before it is checked, so the fourth
    // question ends the loop with "T1".
    ScriptedAnswers script{{"A", "ABCDE", "A~B", " T1 "}};
    QString error;
    EXPECT_EQ(pv::AskScannerID(config.folder(), std::ref(script), &error), QString("T1"));
    EXPECT_EQ(script.asked, 4);
    EXPECT_TRUE(error.isEmpty());
    // The identifier is written as a single CRLF-terminated line.
    EXPECT_EQ(config.read("ScannerID.txt"), QByteArray("T1\r\n"));

    TempDir other;
    // "X" is too short, so the box asks again; the empty second answer cancels after two
    // questions.
    ScriptedAnswers cancelled{{"X", ""}};
    EXPECT_TRUE(pv::AskScannerID(other.folder(), std::ref(cancelled)).isEmpty());
    EXPECT_EQ(cancelled.asked, 2);
    EXPECT_TRUE(other.entries().isEmpty()) << "Cancel writes nothing";
}

TEST(AskScannerID, UnwritableFileStillGivesTheAnswer) {
    TempDir config;
    ScriptedAnswers script{{"T9"}};
    QString error;
    // The folder does not exist, so the write fails. The typed answer is still returned, and the
    // reason lands in error.
    EXPECT_EQ(pv::AskScannerID(config.file("missing/"), std::ref(script), &error), QString("T9"));
    EXPECT_FALSE(error.isEmpty());
}

TEST(StationFolders, UserDataLocation) {
    TempDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Points the user data folder into the temp dir. The saved value is put back below, and the
    // variable is unset if it was unset before, so later tests see the original environment.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    EXPECT_EQ(pv::UserDataDirectory(), home.folder() + "PageVaneNG/");
    EXPECT_TRUE(pv::EnsureFolder(pv::UserDataDirectory()));
    EXPECT_TRUE(QFileInfo(home.file("PageVaneNG")).isDir());
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);

    EXPECT_TRUE(pv::ProgramDirectory().endsWith('/'));
    // The test expects the program directory to contain a config_station_defs_tests entry.
    EXPECT_TRUE(QFileInfo::exists(pv::ProgramDirectory() + "config_station_defs_tests"));
    EXPECT_TRUE(pv::TempDir().endsWith('/'));
}

} // namespace
