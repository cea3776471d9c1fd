/*
 * Checks the helpers that write files beside decoded images. They cover the ".scn" sidecar named
 * after the image, the ".asa" alias file that points another request number at an image, the
 * temporary name used while writing, and reading an alias file's target back. The writers return a
 * result with ok and error. WriteSidecarFile and WriteAliasFile replace an existing file whole,
 * while WriteNewSidecarFile and WriteAliasFileNamed refuse to. The writing tests run in a TempDir
 * and compare the folder's entries to show that nothing extra was left.
 */
#include "SidecarFiles.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using pvtest::TempDir;

TEST(SidecarName, ReplacesTheExtensionOfTheFileNameOnly) {
    // Only the last dot in the file-name part counts, so dots in a folder name are ignored. A name
    // without an extension gets ".scn" appended, and an upper-case ".TIF" is replaced too.
    const std::pair<const char*, const char*> cases[] = {
        {"/data/Decoded/1234567~AT1000A1B2C3D.tif", "/data/Decoded/1234567~AT1000A1B2C3D.scn"},
        {"1234567~A.TIF", "1234567~A.scn"},
        {"a.b.tif", "a.b.scn"},
        {"/data/dir.with.dots/noextension", "/data/dir.with.dots/noextension.scn"},
        {"noextension", "noextension.scn"},
    };
    for (const auto& [image, sidecar] : cases)
        EXPECT_EQ(pv::SidecarName(image), QString(sidecar)) << image;
}

TEST(SidecarName, SidecarIsWrittenWholeBesideTheImage) {
    TempDir dir;
    const QString image = dir.write("20260105~AT1.tif", "II*");
    // The text starts with empty lines and uses CR LF, and it is expected back byte for byte as
    // UTF-8.
    const QString text = "\r\n\r\n12345:\r\n\r\n\r\n98765:";
    ASSERT_TRUE(pv::WriteSidecarFile(image, text).ok);
    ASSERT_TRUE(pv::WriteSidecarFile(image, text).ok) << "an older sidecar is replaced";
    EXPECT_EQ(dir.read("20260105~AT1.scn"), text.toUtf8());
    // Only the image and its one sidecar are in the folder after two writes.
    EXPECT_EQ(dir.entries(), (QStringList{"20260105~AT1.scn", "20260105~AT1.tif"}));
}

struct AliasCase {
    const char* alias;
    const char* image;
    const char* name; // empty: refused
};

// The request part before the first "~" is replaced by the alias. If that part contains a "+", the
// text after its last "-" follows the alias as a page suffix, and everything after the first "~"
// is kept as the document part. So "1234567+2-3~BT1.tif" gives "7654321-3~BT1.asa". An empty part,
// an alias containing "~", "/" or a line break, or a ".." in either name is refused.
TEST(AliasFileName, BuildsFromAliasPageSuffixAndDocumentPart) {
    const AliasCase cases[] = {
        {"7654321", "/data/Decoded/1234567~AT1000A1B2C3D.tif", "7654321~AT1000A1B2C3D.asa"},
        {"7654321", "1234567+2-3~BT1.tif", "7654321-3~BT1.asa"}, // "+" and "-": page suffix 3
        {"7654321", "1234-567~BT1.tif", "7654321~BT1.asa"},      // "-" without "+": no suffix
        {"7654321", "12+3-4-5~B.tif", "7654321-5~B.asa"},        // suffix after the last "-"
        {"7654321", "1234567~A~B.tif", "7654321~A~B.asa"},       // document part after the first "~"
        {"7654321", "1234567~A", "7654321~A.asa"},
        {"7654321", "1234567.tif", ""},  // no "~": no document part
        {"7654321", "~AT1.tif", ""},     // empty request part
        {"7654321", "1234567~.tif", ""}, // empty document part
        {"", "1234567~A.tif", ""},
        {"76~54", "1234567~A.tif", ""}, // "~" would split the name
        {"../../etc", "1234567~A.tif", ""},
        {"76/54", "1234567~A.tif", ""},
        {"76\n54", "1234567~A.tif", ""},
        {"7654321", "12..34~A.tif", ""},
    };
    for (const AliasCase& c : cases) {
        QString error;
        const QString name = pv::AliasFileName(c.alias, c.image, &error);
        EXPECT_EQ(name, QString(c.name)) << c.alias << " / " << c.image;
        // An error is set exactly when no name comes back.
        EXPECT_EQ(error.isEmpty(), !name.isEmpty()) << "a refusal says why: " << c.alias << " / " << c.image;
    }
}

TEST(WriteAliasFile, WritesOneLineNamingTheImageAndNothingWhenRefused) {
    TempDir decoded;
    // The image's folder is dropped. The file holds only the image's name and a CR LF.
    const auto written = pv::WriteAliasFile("7654321", "/elsewhere/1234567~AT1.tif", decoded.folder());
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    EXPECT_EQ(decoded.read("7654321~AT1.asa"), QByteArray("1234567~AT1.tif\r\n"));

    // A second alias of the same name replaces the first whole.
    ASSERT_TRUE(pv::WriteAliasFile("7654321", "1234567~AT1.tif", decoded.path()).ok);
    EXPECT_EQ(decoded.entries(), QStringList{"7654321~AT1.asa"});

    const auto refused = pv::WriteAliasFile("../7654321", "1234567~AT1.tif", decoded.folder());
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(decoded.entries(), QStringList{"7654321~AT1.asa"}) << "nothing written for a refused alias";

    // A folder that does not exist makes the write fail rather than create it.
    const auto missing = pv::WriteAliasFile("7654321", "1234567~AT1.tif", decoded.file("no-such-folder/"));
    EXPECT_FALSE(missing.ok);
}

TEST(WriteNewFiles, SidecarsAndNamedAliasesNeverReplaceAFileAndLeaveNoTemporary) {
    TempDir decoded;
    const QString image = decoded.folder() + "1234567~AT1000A1B2C3D.tif";
    // WriteNewSidecarFile refuses a sidecar name that already exists and says so with "exists" in
    // its error, and the first contents stay.
    ASSERT_TRUE(pv::WriteNewSidecarFile(image, "\r\n\r\n1234567:").ok);
    const auto second = pv::WriteNewSidecarFile(image, "other");
    EXPECT_FALSE(second.ok) << "a sidecar that exists is never replaced";
    EXPECT_TRUE(second.error.contains("exists")) << second.error.toStdString();
    EXPECT_EQ(decoded.read("1234567~AT1000A1B2C3D.scn"), QByteArray("\r\n\r\n1234567:"));

    // The alias file takes the name built for it (a stamp of its own), not the image's.
    const auto alias = pv::WriteAliasFileNamed("7654321~AT1000A1B2C3E", image, decoded.path());
    ASSERT_TRUE(alias.ok) << alias.error.toStdString();
    EXPECT_EQ(decoded.read("7654321~AT1000A1B2C3E.asa"), QByteArray("1234567~AT1000A1B2C3D.tif\r\n"));
    // A repeated alias name, a name with "..", and an image name with a tab are all refused.
    EXPECT_FALSE(pv::WriteAliasFileNamed("7654321~AT1000A1B2C3E", image, decoded.path()).ok);
    EXPECT_FALSE(pv::WriteAliasFileNamed("../7654321~AT1", image, decoded.path()).ok);
    EXPECT_FALSE(
        pv::WriteAliasFileNamed("7654321~AT1", decoded.folder() + "1234567~AT1\t.tif", decoded.path()).ok);

    EXPECT_EQ(decoded.entries(), (QStringList{"1234567~AT1000A1B2C3D.scn", "7654321~AT1000A1B2C3E.asa"}))
        << "no temporary file stays behind, and nothing is written for a refusal";
}

TEST(WriteNewFiles, TheTemporaryNameMatchesNoMaskOfTheStorage) {
    // The temporary name is the same folder, a leading ".", the full file name and a further "."
    // part, so it cannot end in an image, alias or sidecar extension.
    const QString partial = pv::PartialFileName("/data/Decoded/1234567~AT1000A1B2C3D.TIF");
    EXPECT_TRUE(partial.startsWith("/data/Decoded/.1234567~AT1000A1B2C3D.TIF.")) << partial.toStdString();
    for (const char* extension : {".tif", ".bmp", ".png", ".jpg", ".pcx", ".pcd", ".tga", ".asa", ".scn"})
        EXPECT_FALSE(partial.endsWith(extension, Qt::CaseInsensitive)) << extension;
}

TEST(AliasTarget, ReadsTheFirstLineWithoutBlanksOrFolder) {
    // The first line is trimmed of blanks and its folder is dropped. If the first line is empty,
    // the result is empty, even when a name follows on the next line.
    const std::pair<const char*, const char*> cases[] = {
        {"1234567~AT1.tif\r\n", "1234567~AT1.tif"},
        {"  1234567~AT1.tif \t\nsecond line\n", "1234567~AT1.tif"},
        {"1234567~AT1.tif", "1234567~AT1.tif"},
        {"../elsewhere/1234567~AT1.tif\r\n", "1234567~AT1.tif"},
        {"\r\n1234567~AT1.tif\r\n", ""},
        {"", ""},
    };
    for (const auto& [text, target] : cases)
        EXPECT_EQ(pv::AliasTarget(text), QString(target)) << text;

    // What WriteAliasFile writes reads back as the image's name.
    TempDir decoded;
    // Round trip: what the writer puts in the file is read back by AliasTarget as the bare image
    // name.
    ASSERT_TRUE(pv::WriteAliasFile("7654321", "/elsewhere/1234567~AT1.tif", decoded.folder()).ok);
    EXPECT_EQ(pv::AliasTarget(decoded.read("7654321~AT1.asa")), QString("1234567~AT1.tif"));
}

} // namespace
