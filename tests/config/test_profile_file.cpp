/*
 * Checks that a full configuration model survives a save to an .stp profile file and a load back
 * unchanged, and that saving it again gives the same bytes. FullConfiguration builds the model
 * with every field distinct. SectionNames and KeysOf split the saved bytes again with
 * pv::SetupLinesFromBytes so the tests can check the order of sections and keys. Further tests
 * cover four cases: saving over an existing file, reading hand-written files leniently, refused
 * saves that leave the file on disk untouched, and ProfileFile's quoting of values with blanks or
 * quotes.
 */
#include "PageVaneConfiguration.h"
#include "ProfileFile.h"
#include "SetupFile.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

using pvtest::TempDir;

namespace {

// Converts to std::string so gtest failure messages print the text readably.
std::string S(const QString& s) {
    return s.toStdString();
}

// A model with every field set to a value distinct from its neighbours, so that a key
// read into the wrong field shows.
pv::TPageVaneConfiguration FullConfiguration() {
    pv::TPageVaneConfiguration c;
    // The last value starts with a blank, so the writer has to quote it; the Certificate Subject
    // expectation in SectionsAndKeysInTheirOrder checks this.
    c.Scanning = {5, "ST1", 50, 75, 100, 2, true, false, "My", " CN=Lab Signing"};
    c.Directories = {"/bk/",       "/faxlist/",      "/fax/*.tif", "/remote/",      "/decoded/",
                     "/problems/", "Drive Disabled", "/scan/",     "/store/***...."};
    c.SecuritySettings = {true, "dc01", "LABDOMAIN"};
    for (int p = 0; p < 2; ++p) {
        // Add returns the new item's index and Items gives a reference to it, so the loop fills
        // the profile in place.
        pv::TPageVaneBarcodeProfile& b = c.BarcodeProfiles.Items(c.BarcodeProfiles.Add());
        int n = 10 * (p + 1);
        // Each of the 4 symbologies gets 4 bar widths, 16 ranges per profile. Each range takes the
        // next two values of n, left to right. For profile 0 the first range is {110, 11}; the
        // saved file shows From=11 and To=110, so the first member is written under the To key.
        // Profile 1 starts at n = 20.
        for (pv::TPageVaneRanges* r :
             {&b.CodabarRanges, &b.Code39Ranges, &b.Code2of5Ranges, &b.Code128Ranges})
            for (pv::TPageVaneRange* range : {&r->Narrow, &r->Wide, &r->DoubleWide, &r->QuadWide})
                *range = {n++ + 100, n++};
        // Each later field gets a value that depends on p wherever one must tell the two profiles
        // apart.
        b.DigitsRange = {9 + p, 5 + p};
        // Twelve flags, matching the twelve "Barcode Option" keys. The next line overrides Code128
        // so that it differs between the profiles.
        b.Options = {true, false, true, false, true, false, false, true, true, false, true, false};
        b.Options.Code128 = p == 1;
        b.SearchOption = static_cast<std::uint8_t>(3 - p);
        // Nine flags, one per "Other Option" key; the last one differs by profile.
        b.OtherOptions = {true, false, true, true, false, true, false, true, p == 0};
        b.ExtraBarcodeValidation = "12??*";
        b.ProfileName = p == 0 ? "Requests" : "Vouchers";
        b.OtherBarcodeValidation = "99*";
        b.FriendlyEntity = "Episode";
        // Eight flags, written as "Barcode Styles: 0" to "Barcode Styles: 7".
        b.BarcodeStyles = {true, false, true, false, false, p == 1, false, true};
    }
    for (int d = 0; d < 3; ++d) {
        // Three documents whose numbers and texts all differ by d, e.g. the first numbers are 148,
        // 149 and 150.
        pv::TPageVaneDocument& doc = c.Documents.Items(c.Documents.Add());
        doc = {148 + d, 14 + d, QStringLiteral("Description %1").arg(d),
               QStringLiteral("~%1").arg(QChar('A' + d)), QStringLiteral("Ref %1").arg(d)};
    }
    return c;
}

// Takes every header line and strips its first and last character, which assumes the closing
// bracket ends the line.
QStringList SectionNames(const QByteArray& bytes) {
    QStringList names;
    for (const QString& line : pv::SetupLinesFromBytes(bytes))
        if (line.startsWith('[')) names << line.mid(1, line.size() - 2);
    return names;
}

// Collects the key of each line after the exact, case-sensitive header match, up to the next
// header. A line without '=' yields the whole line, because left(-1) returns the full string.
QStringList KeysOf(const QByteArray& bytes, const QString& section) {
    QStringList keys;
    bool inside = false;
    for (const QString& line : pv::SetupLinesFromBytes(bytes)) {
        if (line.startsWith('[')) {
            inside = line == '[' + section + ']';
            continue;
        }
        if (inside) keys << line.left(line.indexOf('='));
    }
    return keys;
}

} // namespace

// Round trip: write, read into a fresh model, compare, then write the read model over the same
// file.
TEST(ProfileFile, ConfigurationRoundTripsThroughAStpFile) {
    TempDir dir;
    const QString path = dir.file("Requests.stp");
    const pv::TPageVaneConfiguration written = FullConfiguration();
    const auto saved = written.SaveToFile(path);
    ASSERT_TRUE(saved.ok) << S(saved.error);
    const QByteArray bytes = dir.read("Requests.stp");

    pv::TPageVaneConfiguration read;
    ASSERT_TRUE(read.LoadFromFile(path).ok);
    EXPECT_EQ(read, written);

    ASSERT_TRUE(read.SaveToFile(path).ok);
    // Byte-identical output shows that the reader keeps everything the writer puts out, down to
    // quoting and order.
    EXPECT_EQ(dir.read("Requests.stp"), bytes) << "a file written and read back is written byte-identical";
    // The save leaves no other file beside the profile.
    EXPECT_EQ(dir.entries(), QStringList{"Requests.stp"});
}

TEST(ProfileFile, SectionsAndKeysInTheirOrder) {
    TempDir dir;
    const QString path = dir.file("p.stp");
    ASSERT_TRUE(FullConfiguration().SaveToFile(path).ok);
    const QByteArray bytes = dir.read("p.stp");
    // Equal counts mean there is no bare LF: every line ends in CR LF.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    // The barcode profile sections sit between Scanning and Directories, and the document sections
    // come last.
    EXPECT_EQ(SectionNames(bytes),
              (QStringList{"Scanning", "Barcode Profiles\\Barcode Profile:0",
                           "Barcode Profiles\\Barcode Profile:1", "Directories", "Security Settings",
                           "Documents\\Document:0", "Documents\\Document:1", "Documents\\Document:2"}));
    EXPECT_EQ(KeysOf(bytes, "Scanning"),
              (QStringList{"Operating Mode", "Scanner ID", "Minimum Page Height", "Viewable Image Size",
                           "Backup Image Size", "Storage Resolution", "Show LIS Counter",
                           "Sign With (PKI) Certificate", "Certificate Store", "Certificate Subject"}));
    const QStringList profile = KeysOf(bytes, "Barcode Profiles\\Barcode Profile:0");
    // The 68 keys are: name and friendly entity (2), digits From/To (2), 4 symbologies × 4 widths
    // × From/To (32), options (12), search option (1), other options (9), styles (8) and the two
    // validation strings (2).
    ASSERT_EQ(profile.size(), 2 + 2 + 32 + 12 + 1 + 9 + 8 + 2);
    EXPECT_EQ(profile.mid(0, 6),
              (QStringList{"Profile Name", "Friendly Entity", "Number of Digits Range: From",
                           "Number of Digits Range: To", "Codabar Narrow Bar Bit Range: From",
                           "Codabar Narrow Bar Bit Range: To"}));
    // The ranges start at index 4. Each width takes 2 keys in the order Narrow, Wide, Double Wide,
    // Quad Wide, and each symbology takes 8, so the offsets are 5, 8, 16 and 30.
    EXPECT_EQ(profile[4 + 5], "Codabar Double Wide Bar Bit Range: To");
    EXPECT_EQ(profile[4 + 8], "Code 39 Narrow Bar Bit Range: From");
    EXPECT_EQ(profile[4 + 16], "Code 25 Narrow Bar Bit Range: From");
    EXPECT_EQ(profile[4 + 30], "Code 128 Quad Wide Bar Bit Range: From");
    // Options take indices 36 to 47, search option 48, other options 49 to 57 and styles 58 to 65.
    EXPECT_EQ(profile[36], "Barcode Option: Codabar");
    EXPECT_EQ(profile[47], "Barcode Option: Code 128");
    EXPECT_EQ(profile[48], "Search Option");
    EXPECT_EQ(profile[49], "Other Option: Punctuation Not Valid");
    EXPECT_EQ(profile[57], "Other Option: Document Detection");
    EXPECT_EQ(profile[58], "Barcode Styles: 0");
    EXPECT_EQ(profile[65], "Barcode Styles: 7");
    EXPECT_EQ(profile.mid(66), (QStringList{"Extra Barcode Validation", "Other Barcode Validation"}));
    EXPECT_EQ(KeysOf(bytes, "Directories"),
              (QStringList{"Scan Directory", "Problems Directory", "Decoded Directory",
                           "Remote Scanner Directory", "View Image Destination", "Backup Destination",
                           "CD-Writer/ScanServer Drive", "Remote Fax Directory", "Fax List Directory"}));
    EXPECT_EQ(KeysOf(bytes, "Security Settings"), (QStringList{"Enabled", "Domain", "Group Server"}));
    EXPECT_EQ(KeysOf(bytes, "Documents\\Document:1"),
              (QStringList{"Reference", "Tag", "Size", "TZone", "Description"}));
    // Booleans as "1"/"0", integers in decimal; a value with a blank at an end is quoted.
    EXPECT_TRUE(bytes.contains("\r\nShow LIS Counter=1\r\nSign With (PKI) Certificate=0\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nCertificate Subject=\" CN=Lab Signing\"\r\n"));
    // These are the {110, 11} pair set first in FullConfiguration, stored under From=11 and
    // To=110.
    EXPECT_TRUE(bytes.contains(
        "\r\nCodabar Narrow Bar Bit Range: From=11\r\nCodabar Narrow Bar Bit Range: To=110\r\n"));
}

// The existing file holds a comment, an unknown section, a stale profile and an obsolete Scanning
// key.
TEST(ProfileFile, SavingErasesTheSectionsAlreadyInTheFile) {
    TempDir dir;
    const QString path =
        dir.write("old.stp", "; exported profile\r\n[Old Layout]\r\nGone=1\r\n"
                             "[Barcode Profiles\\Barcode Profile:5]\r\nProfile Name=stale\r\n"
                             "[Scanning]\r\nObsolete Key=7\r\nScanner ID=OLD\r\n");
    pv::TPageVaneConfiguration c;
    c.Scanning.ScannerID = "NEW";
    ASSERT_TRUE(c.SaveToFile(path).ok);
    const QByteArray bytes = dir.read("old.stp");
    // The leading comment line survives and the new sections follow it directly.
    EXPECT_TRUE(bytes.startsWith("; exported profile\r\n[Scanning]\r\n"));
    // A default model has no profiles or documents, so only these three sections are written;
    // every old section is gone.
    EXPECT_EQ(SectionNames(bytes), (QStringList{"Scanning", "Directories", "Security Settings"}));
    EXPECT_FALSE(bytes.contains("Obsolete Key"));
    EXPECT_FALSE(bytes.contains("stale"));
    EXPECT_TRUE(bytes.contains("Scanner ID=NEW\r\n"));
}

// Exercises the lenient reader: lowercase and uppercase names, blanks around '=', LF-only lines, a
// bad number, a duplicate key and a gap in profile indices.
TEST(ProfileFile, ReadsHandWrittenFilesLikeTheProfileRoutines) {
    TempDir dir;
    const QString path = dir.write("hand.stp", "[scanning]\n"
                                               "operating mode = 3\n"
                                               "Scanner ID=  \"  T2 \"  \n"
                                               "Show LIS Counter=2\n"
                                               "Minimum Page Height=abc\n"
                                               "[Barcode Profiles\\Barcode Profile:0]\n"
                                               "Profile Name=First\n"
                                               "[Barcode Profiles\\Barcode Profile:1]\n"
                                               "Profile Name=Second\n"
                                               "Profile Name=ignored duplicate\n"
                                               "[Barcode Profiles\\Barcode Profile:3]\n"
                                               "Profile Name=after a gap\n"
                                               "[DOCUMENTS\\DOCUMENT:0]\n"
                                               "size=148\n");
    pv::TPageVaneConfiguration c;
    ASSERT_TRUE(c.LoadFromFile(path).ok);
    EXPECT_EQ(c.Scanning.OperatingMode, 3);
    // Blanks outside the quotes are trimmed, then the quotes are removed, so the blanks inside
    // them stay.
    EXPECT_EQ(c.Scanning.ScannerID, "  T2 ");
    EXPECT_TRUE(c.Scanning.ShowLISCounter) << "any non-zero integer is true";
    // "abc" is not a number and reads as 0.
    EXPECT_EQ(c.Scanning.MinimumPageHeight, 0);
    EXPECT_EQ(c.Scanning.CertificateStore, "") << "a missing key reads as empty";
    // Profile 3 is never reached because index 2 is missing.
    ASSERT_EQ(c.BarcodeProfiles.Count(), 2) << "profiles are read from index 0 while the section exists";
    // Of the two Profile Name lines the first wins.
    EXPECT_EQ(c.BarcodeProfiles.Items(1).ProfileName, "Second");
    ASSERT_EQ(c.Documents.Count(), 1);
    EXPECT_EQ(c.Documents.Items(0).Size, 148);
    // With no Directories section every directory keeps its default.
    EXPECT_EQ(c.Directories, pv::TPageVaneDirectories{});
}

// Each refused save must leave the file on disk byte-identical, and a failed load must leave the
// model as it was.
TEST(ProfileFile, RefusedOrUnreadableFilesChangeNothing) {
    TempDir dir;
    const QString path = dir.file("p.stp");
    pv::TPageVaneConfiguration c = FullConfiguration();
    ASSERT_TRUE(c.SaveToFile(path).ok);
    const QByteArray before = dir.read("p.stp");

    pv::TPageVaneConfiguration broken = c;
    // A CR LF inside a value would split it so the rest reads as a section header, so the save is
    // refused and the error names the key.
    broken.BarcodeProfiles.Items(1).ExtraBarcodeValidation = "12??*\r\n[Scanning]";
    const auto refused = broken.SaveToFile(path);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.indexOf("Extra Barcode Validation"), -1) << S(refused.error);
    EXPECT_NE(refused.error.indexOf("line break"), -1) << S(refused.error);
    EXPECT_EQ(dir.read("p.stp"), before);

    broken = c;
    // The euro sign does not fit in 8 bits; the error must name both the key and that reason.
    broken.Directories.ScanDirectory = QStringLiteral("/scan/\u20AC/");
    const auto wide = broken.SaveToFile(path);
    EXPECT_FALSE(wide.ok);
    EXPECT_NE(wide.error.indexOf("Scan Directory"), -1) << S(wide.error);
    EXPECT_NE(wide.error.indexOf("8-bit"), -1) << S(wide.error);
    EXPECT_EQ(dir.read("p.stp"), before);

    pv::TPageVaneConfiguration kept = c;
    // Loading a file that does not exist fails without clearing or changing the model.
    EXPECT_FALSE(kept.LoadFromFile(dir.file("missing.stp")).ok);
    EXPECT_EQ(kept, c);
}

// Writes keys K0 to K7 in section S and looks them up as s and k0 to k7, so the lookup ignores
// case. Every value must come back exactly, including the empty one, a lone quote and ones holding
// '=' or ';'.
TEST(ProfileFile, ValuesWithBlanksOrQuotesReadBackUnchanged) {
    pv::ProfileFile f;
    const QString values[] = {"plain", " leading", "trailing ", "\"quoted\"", "\"", "", "a=b", "x;y"};
    int i = 0;
    for (const QString& v : values)
        f.WriteString("S", QStringLiteral("K%1").arg(i++), v);
    const pv::ProfileFile back = pv::ProfileFile::FromBytes(f.ToBytes());
    i = 0;
    for (const QString& v : values)
        EXPECT_EQ(S(back.ReadString("s", QStringLiteral("k%1").arg(i++))), S(v));
    // Writing the parsed file again gives the same bytes as the first write.
    EXPECT_EQ(back.ToBytes(), f.ToBytes());
}
