/*
 * Tests pv::ViewerSettingsFile and its helpers. Each load case writes settings text to a temporary
 * file, reads it into a pv::SearchPaths list and a pv::SearchPathFields pair, and compares both
 * with expected values. The save test goes the other way: it writes paths and DDE client fields
 * over an existing file, checks the exact text, then loads and saves again to show the order
 * survives repeated saving. AddPath and SettingsFilePath are tested on their own. The last test
 * sets and then clears PAGEVANE_CONFIG_DIR, so it relies on nothing else using that variable while
 * it runs.
 */
#include "ViewerSettingsFile.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Holds both outputs of LoadSettings, so a table row can check the path list and the last folder
// and pattern fields together.
struct Loaded {
    QStringList paths;
    pv::SearchPathFields fields;
};

// Writes the content under the name vistrel.inf in dir, loads it, and returns the list from
// Paths() along with the fields that LoadSettings filled.
Loaded Load(const pvtest::TempDir& dir, const QByteArray& content) {
    const QString path = dir.write("vistrel.inf", content);
    Loaded loaded;
    pv::SearchPaths paths;
    pv::ViewerSettingsFile(path).LoadSettings(paths, loaded.fields);
    loaded.paths = paths.Paths();
    return loaded;
}

// Each row pairs file text with the expected paths in order and with the folder and pattern fields
// left after loading. The empty-file row shows that the pattern field still comes out as
// "****...." when the file names no source at all.
TEST(ViewerSettingsFile, ReadsTheSearchPathsAsTheExamplesShow) {
    struct Case {
        const char* name;
        QByteArray content;
        QStringList paths;
        QString folderField, patternField;
    };
    const Case cases[] = {
        {"one source",
         "Source Directory=/data/Store/\r\nSubDirectory=****....\r\n",
         {"/data/Store/****...."},
         "/data/Store/",
         "****...."},
        // Keys are compared in lower case without blanks; values are trimmed; LF alone is read.
        {"loose keys",
         "  source DIRECTORY =  /data/Store \nSUB directory= ***....  \n",
         {"/data/Store/***...."},
         "/data/Store",
         "***...."},
        // Two sources both take the last pattern and come first; the alternate sources
        // follow in file order, with their own pattern or the last one.
        {"two sources",
         "Source Directory=/a/\r\nSubDirectory=**....\r\nAlternate Source = /c/***....\r\n"
         "Source Directory=/b/\r\nAlternate Source = /d/\r\nSubDirectory=****....\r\nColour=red\r\n",
         {"/a/****....", "/b/****....", "/c/***....", "/d/****...."},
         "/b/",
         "****...."},
        {"duplicates in other case",
         "Source Directory=/a/\r\nAlternate Source = /A/\r\n",
         {"/a/****...."},
         "/a/",
         "****...."},
        {"empty pattern", "Source Directory=/a/\r\nSubDirectory=\r\n", {"/a/****...."}, "/a/", "****...."},
        {"empty file", "", {}, "", "****...."},
    };
    // A fresh TempDir for each case keeps one case's file out of the next, and c.name labels any
    // failure.
    for (const Case& c : cases) {
        pvtest::TempDir dir;
        const Loaded loaded = Load(dir, c.content);
        EXPECT_EQ(loaded.paths, c.paths) << c.name;
        EXPECT_EQ(loaded.fields.folder, c.folderField) << c.name;
        EXPECT_EQ(loaded.fields.pattern, c.patternField) << c.name;
    }
}

// Loading a file that does not exist must leave the list empty rather than fail; the fields are
// not checked here.
TEST(ViewerSettingsFile, AMissingFileGivesNoPaths) {
    pvtest::TempDir dir;
    pv::SearchPaths paths;
    pv::SearchPathFields fields;
    pv::ViewerSettingsFile(dir.file("none.inf")).LoadSettings(paths, fields);
    EXPECT_TRUE(paths.IsEmpty());
}

// The starting file mixes an unknown Colour line, old source lines and a lower-case DDE key. The
// expected text shows that unknown lines stay where they were, old source and DDE lines are
// replaced, the first path is split into Source Directory and SubDirectory, and the rest become
// Alternate Source lines.
TEST(ViewerSettingsFile, WritesThePathsAndKeepsOtherLines) {
    pvtest::TempDir dir;
    const QString path =
        dir.write("vistrel.inf", "Colour=red\r\nSource Directory=/old/\r\nalternate source=/x/\r\n"
                                 "dde client app = old\r\n");
    pv::SearchPaths paths;
    // An alternate path whose pattern equals the SubDirectory value is written as its folder alone
    // (the /data/old/ line), while /data/flat/.... keeps its own tail.
    paths.AddSearchPath("/Data/Store/****....");
    paths.AddSearchPath("/data/old/****....");
    paths.AddSearchPath("/data/flat/....");
    const pv::DdeClientFields dde{"lis", "com.example.Lis", "/Lis", "Current"};
    ASSERT_TRUE(pv::ViewerSettingsFile(path).SaveSettings(paths, dde).ok);
    EXPECT_EQ(dir.read("vistrel.inf"),
              "Colour=red\r\nDDE Client App=lis\r\nSource Directory=/Data/Store/\r\n"
              "SubDirectory=****....\r\nAlternate Source = /data/old/\r\n"
              "Alternate Source = /data/flat/....\r\nDDE Client Service=com.example.Lis\r\n"
              "DDE Client Topic=/Lis\r\nDDE Client Item=Current\r\n");
    // Read back, the same paths in the same order: saving never changes which folder is
    // searched first, however often it is done.
    for (int round = 0; round < 2; ++round) {
        // Each round loads what the previous save wrote and saves it again, so any drift in order
        // would show up in the second round.
        pv::SearchPaths again;
        pv::SearchPathFields fields;
        pv::ViewerSettingsFile(path).LoadSettings(again, fields);
        EXPECT_EQ(again.Paths(), paths.Paths()) << "round " << round;
        ASSERT_TRUE(pv::ViewerSettingsFile(path).SaveSettings(again, dde).ok);
    }

    // Without paths only the removals are written.
    ASSERT_TRUE(pv::ViewerSettingsFile(path).SaveSettings(pv::SearchPaths(), dde).ok);
    // With an empty SearchPaths every source line is dropped, while the Colour line and the DDE
    // lines remain.
    EXPECT_EQ(dir.read("vistrel.inf"),
              "Colour=red\r\nDDE Client App=lis\r\nDDE Client Service=com.example.Lis\r\n"
              "DDE Client Topic=/Lis\r\nDDE Client Item=Current\r\n");
}

// AddPath trims both values, fills an empty pattern with "****....", and adds the slash the folder
// lacks. It returns false for a folder that matches an existing path apart from letter case.
TEST(ViewerSettingsFile, AddPathFormsThePathFromTheFields) {
    pv::SearchPaths paths;
    pv::SearchPathFields fields{"", ""};
    EXPECT_TRUE(pv::AddPath(paths, fields, " /data/Store ", ""));
    EXPECT_EQ(fields.pattern, "****....");
    EXPECT_TRUE(pv::AddPath(paths, fields, "/data/other/", " ***.... "));
    EXPECT_FALSE(pv::AddPath(paths, fields, "/DATA/store/", ""));
    // The third call was refused, so only the first two paths are in the list.
    EXPECT_EQ(paths.Paths(), QStringList({"/data/Store/****....", "/data/other/***...."}));
}

// SettingsFilePath joins a plain name onto the directory from PAGEVANE_CONFIG_DIR, and an empty
// name gives vistrel.inf.
TEST(ViewerSettingsFile, TheFileNameIsAPlainNameInTheConfigurationDirectory) {
    qputenv("PAGEVANE_CONFIG_DIR", "/etc/pv-test/");
    EXPECT_EQ(pv::SettingsFilePath(""), "/etc/pv-test/vistrel.inf");
    EXPECT_EQ(pv::SettingsFilePath("site.inf"), "/etc/pv-test/site.inf");
    QString reason;
    // A name with a parent step, or an absolute name, gives an empty string; when a pointer is
    // passed, it also receives a reason.
    EXPECT_EQ(pv::SettingsFilePath("../passwd", &reason), QString());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(pv::SettingsFilePath("/etc/passwd"), QString());
    // Clearing the variable keeps it from affecting later tests in the same process.
    qunsetenv("PAGEVANE_CONFIG_DIR");
}

} // namespace
