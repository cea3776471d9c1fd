/*
 * Checks the setup loader two ways: as the scanning station reads a setup file, and as the setup
 * editor reads one. GoodSetup builds a template of numbered record lines under a chosen folder.
 * WithValue and Without change or drop one record by its number. Each test then runs
 * ParseSetupLines on the lines, writes them into a TempDir for LoadSetupFile, or reads them with
 * ReadSetupForEditor. The station path stops at the first failed check with ok false and one
 * message. The editor path reads on, keeps earlier values for text that does not convert, and
 * rates validity by a count.
 */
#include "SetupLoader.h"

#include "../support/TempDir.h"
#include "SetupFixture.h"

#include <gtest/gtest.h>

#include <functional>

using pvtest::GoodSetup;
using pvtest::TempDir;
using pvtest::Without;
using pvtest::WithValue;

namespace {

// Turns a QString into a std::string so that a failed EXPECT_EQ prints the text itself.
std::string S(const QString& s) {
    return s.toStdString();
}

// The three fixed messages are built once from the loader's own constants, so the failure table
// below can name the message it expects beside each case.
const QString kContainsErrors = QString::fromLatin1(pv::kSetupContainsErrorsMessage);
const QString kCriticalDirectory = QString::fromLatin1(pv::kCriticalDirectoryMessage);
const QString kBarcodeParameter = QString::fromLatin1(pv::kBarcodeParameterMessage);

} // namespace

// The texts are compared character for character, line-break pairs and all, so any change to the
// wording or the breaks fails here.
TEST(SetupLoader, MessagesReadExactlyAsTheStationShowsThem) {
    EXPECT_EQ(
        S(pv::SetupMissingMessage("/var/lib/PageVaneNG/pagevane.inf")),
        "The Setup File /var/lib/PageVaneNG/pagevane.inf is Missing!\nRe-run the PageVane configuration "
        "program.\n\rPageVaneNG will Terminate.");
    EXPECT_EQ(S(kContainsErrors), "The PageVane Setup File.contains errors!");
    EXPECT_EQ(
        S(kCriticalDirectory),
        "A Critical Directory has not been set up correctly.\nRe-run the PageVane configuration program.");
    EXPECT_EQ(
        S(kBarcodeParameter),
        "A Barcode parameter has not been set up correctly.\nRe-run the PageVane configuration program.");
}

// Each case starts from the good template, applies one edit and expects the load to fail with
// exactly the given message.
TEST(SetupLoader, BadSetupsFailWithTheirMessage) {
    using Edit = std::function<QStringList(QStringList)>;
    struct Case {
        const char* what;
        Edit edit;
        QString message;
    };
    // set replaces the value of record n and drop removes record n. Wrapping both in Edit gives
    // every lambda the same type, so they can share one array.
    const auto set = [](int n, const char* v) {
        return Edit([=](QStringList l) { return WithValue(l, n, v); });
    };
    const auto drop = [](int n) { return Edit([=](QStringList l) { return Without(l, n); }); };
    // The groups follow the loader's checks: a zero or unconvertible number gives the
    // contains-errors message; an empty or missing directory gives the critical-directory message;
    // an options word that is missing, not a number, negative or at least 2^32 (4294967296) gives
    // the barcode message. An options word of zero falls under the contains-errors check instead.
    // A bad minimum height quotes its own text.
    const Case cases[] = {
        {"narrow minimum zero", set(10, "0,4"), kContainsErrors},
        {"wide maximum zero", set(11, "5,0"), kContainsErrors},
        {"digits missing", drop(13), kContainsErrors},
        {"digits not numbers keeps zero", set(13, "five,nine"), kContainsErrors},
        {"unknown file format", set(17, "JPEG"), kContainsErrors},
        {"options word zero", set(15, "0"), kContainsErrors},
        {"viewable size zero", set(19, "0:100:1"), kContainsErrors},
        {"backup size not a number", set(19, "75:x:1"), kContainsErrors},
        {"scan directory empty", set(1, ""), kCriticalDirectory},
        {"problems directory empty", set(2, ""), kCriticalDirectory},
        {"decoded directory missing", drop(3), kCriticalDirectory},
        {"backup destination empty", set(6, ""), kCriticalDirectory},
        {"options word missing", drop(15), kBarcodeParameter},
        {"options word not a number", set(15, "lots"), kBarcodeParameter},
        {"options word negative", set(15, "-5"), kBarcodeParameter},
        {"options word beyond 32 bits", set(15, "4294967296"), kBarcodeParameter},
        {"minimum height not an integer", set(14, "50mm"), pv::NotAnIntegerMessage("50mm")},
        {"minimum height empty", set(14, ""), pv::NotAnIntegerMessage("")},
        // The first failing check is the one reported.
        {"zero value before empty directory",
         [](QStringList l) { return WithValue(WithValue(l, 2, ""), 15, "0"); }, kContainsErrors},
        {"empty directory before bad options",
         [](QStringList l) { return WithValue(WithValue(l, 2, ""), 15, "-1"); }, kCriticalDirectory},
    };
    // The unedited template has to load, or every failure below could come from the template
    // rather than from the edit.
    const QStringList good = GoodSetup("/cfg/");
    ASSERT_TRUE(pv::ParseSetupLines(good).ok);
    for (const Case& c : cases) {
        // Names the case in any failure message, because the loop shares one set of assertions.
        SCOPED_TRACE(c.what);
        const pv::SetupLoadResult result = pv::ParseSetupLines(c.edit(good));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(S(result.error), S(c.message));
    }
    // Pins the wording that NotAnIntegerMessage wraps around the bad text.
    EXPECT_EQ(S(pv::NotAnIntegerMessage("50mm")), "'50mm' is not a valid integer value");
}

TEST(SetupLoader, MissingFileGivesTheMissingMessage) {
    // The file is named inside the temporary folder but never written, so the load finds nothing
    // at that path.
    TempDir dir;
    const QString path = dir.file("pagevane.inf");
    // The message has to carry the path exactly as it was passed in.
    const auto result = pv::LoadSetupFile(path, dir.folder());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(S(result.error), S(pv::SetupMissingMessage(path)));
}

TEST(SetupLoader, DefaultTemplateGivesTheExpectedSetupInformation) {
    TempDir dir;
    const QString cfg = dir.folder();
    // SetupLinesToBytes turns the template into file bytes. The template's directories sit under
    // cfg, so the expected paths below are cfg plus the folder name.
    const QString path = dir.write("pagevane.inf", pv::SetupLinesToBytes(GoodSetup(cfg)));
    const pv::SetupLoadResult result = pv::LoadSetupFile(path, cfg);
    ASSERT_TRUE(result.ok) << S(result.error);
    const pv::setupinformation& s = result.setup;

    // Each directory comes back ending in "/", and record 4 keeps its value here because it is not
    // empty.
    EXPECT_EQ(s.scanDirectory, cfg + "Scan/") << "a trailing / is added";
    EXPECT_EQ(s.problemsDirectory, cfg + "Problems/");
    EXPECT_EQ(s.decodedDirectory, cfg + "Decoded/");
    EXPECT_EQ(s.remoteScannerDirectory, cfg + "Remote/");
    // Record 5 is kept whole and also split at the last "/": the part up to and including it is
    // the store, and the rest is the pattern.
    EXPECT_EQ(s.viewImageDestination, "/mnt/Server/****....");
    EXPECT_EQ(s.viewImageStore, "/mnt/Server/");
    EXPECT_EQ(s.viewImagePattern, "****....");
    EXPECT_EQ(s.backupDestination, cfg + "BKPImages/");
    // A drive path here leaves localImages off. The edge-case test shows the values that turn it
    // on.
    EXPECT_EQ(s.cdWriterDrive, "/media/cdrom/");
    EXPECT_FALSE(s.localImages);
    EXPECT_EQ(s.faxFolder, cfg + "fax/");
    // The template's fax record names a folder only, so the mask after the last "/" is empty.
    EXPECT_EQ(s.faxFileMask, "");
    EXPECT_EQ(s.faxListDirectory, cfg + "fax/list/");

    // Ranges are read as "minimum,maximum" pairs. The double-wide record is kept as text.
    EXPECT_EQ(s.narrowElements, (pv::ElementRange{1, 4}));
    EXPECT_EQ(s.wideElements, (pv::ElementRange{5, 10}));
    EXPECT_EQ(s.doubleWideElements, "12,18;20,26");
    EXPECT_EQ(s.digitsRange, (pv::ElementRange{5, 9}));
    EXPECT_EQ(s.minimumDocHeight, 50);

    // 3224109062 is 0xC02C0006. The accessors below each read their flag from that one word.
    EXPECT_EQ(s.optionsValue, 3224109062LL);
    const pv::OptionsWord o = s.options();
    EXPECT_EQ(o.bits(), 0xC02C0006u);
    EXPECT_TRUE(o.codabar());
    EXPECT_TRUE(o.code39());
    EXPECT_FALSE(o.code25());
    EXPECT_FALSE(o.code128());
    EXPECT_TRUE(o.codabarStartA());
    EXPECT_FALSE(o.codabarStartB());
    EXPECT_TRUE(o.punctuationNotValid());
    EXPECT_TRUE(o.automaticallyInvert());
    EXPECT_TRUE(o.deskewLeavesRemnant());
    EXPECT_FALSE(o.stopAfterFirstBarcode());
    // The search option comes from the options word as a number, and 3 also makes
    // searchWholeDocument true.
    EXPECT_EQ(o.searchOption(), 3) << "search whole document and crop";
    EXPECT_TRUE(s.searchWholeDocument());

    EXPECT_EQ(s.mode, pv::OperatingMode::ScanServer);
    EXPECT_EQ(s.fileFormat, pv::FileFormat::TIFF4);
    EXPECT_EQ(s.scannerID, "T1");
    EXPECT_EQ(s.viewableImageSize, 75);
    EXPECT_EQ(s.backupImageSize, 100);
    // Record 19 holds viewable size, backup size and a resolution index separated by ":". Index 1
    // looks up 220.
    EXPECT_EQ(s.storageResolutionIndex, 1);
    EXPECT_EQ(s.storageResolution, 220);
    EXPECT_FALSE(s.documentSecurity);
    EXPECT_FALSE(s.signWithCertificate);
    EXPECT_FALSE(s.showLISCounter);
    EXPECT_EQ(s.entityValidation, "");
    EXPECT_EQ(s.colourDepthBits, 24);
    EXPECT_FALSE(s.colourOutput);
    EXPECT_FALSE(s.autoAcceptAllBarcodes);
    EXPECT_EQ(s.scanLines, 3);
    EXPECT_EQ(s.falsePositiveThreshold, 12);
    // With no barcode-size record value set, all eight switches stay false.
    EXPECT_EQ(s.barcodeSizes, (std::array<bool, 8>{}));
    // The station fills in "barcode" when the name is left empty. The editor test further down
    // reads the same template as "".
    EXPECT_EQ(s.friendlyEntityName, "barcode");

    // Each document type row gets its tag prefixed with "~". The number fields keep the values
    // from the template's rows 200 to 203.
    const std::vector<pv::docdefinition> types{{"A5", "~A", 148, 14, ""},
                                               {"Medicare", "~M", 90, 100, ""},
                                               {"A4", "~B", 290, 33, ""},
                                               {"Tear Off", "~C", 240, 33, ""}};
    EXPECT_EQ(s.documentTypes, types);
}

TEST(SetupLoader, EachModeWordAndFileFormatWithoutRegardToCase) {
    const QStringList good = GoodSetup("/cfg/");
    // Mode words match without regard to case. A word the table does not know, such as "SERVER" or
    // empty text, leaves the mode as None.
    const std::pair<const char*, pv::OperatingMode> modes[] = {
        {"single", pv::OperatingMode::Single},         {"Remote", pv::OperatingMode::Remote},
        {"SCANSERVER", pv::OperatingMode::ScanServer}, {"cdServer", pv::OperatingMode::CDServer},
        {"PEERGROUP", pv::OperatingMode::PeerGroup},   {"GroupLeader", pv::OperatingMode::GroupLeader},
        {"SERVER", pv::OperatingMode::None},           {"", pv::OperatingMode::None},
    };
    for (const auto& [word, mode] : modes) {
        // Only record 16 changes, so a failure here can come only from the mode word.
        const auto r = pv::ParseSetupLines(WithValue(good, 16, word));
        EXPECT_TRUE(r.ok) << word << ": an unknown mode is not a loader error";
        EXPECT_EQ(r.setup.mode, mode) << word;
    }
    // File formats match without regard to case too. An unknown format such as "JPEG" fails the
    // load (see the failure table).
    EXPECT_EQ(pv::ParseSetupLines(WithValue(good, 17, "png")).setup.fileFormat, pv::FileFormat::PNG);
    EXPECT_EQ(pv::ParseSetupLines(WithValue(good, 17, "tiff4")).setup.fileFormat, pv::FileFormat::TIFF4);
}

TEST(SetupLoader, RecordRulesFromTheEdgeCases) {
    const QStringList good = GoodSetup("/cfg/");
    // load parses the good template with one record replaced.
    const auto load = [&](int n, const char* v) { return pv::ParseSetupLines(WithValue(good, n, v)); };

    // An empty remote scanner directory is not an error: the loader stores the text "Drive
    // Disabled" in its place.
    const auto emptyRemote = load(4, "");
    ASSERT_TRUE(emptyRemote.ok);
    EXPECT_EQ(emptyRemote.setup.remoteScannerDirectory, "Drive Disabled");

    // Index 9 and index 0 are outside the lookup and give -1, while index 3 gives 300.
    const auto index9 = load(19, "75:100:9");
    ASSERT_TRUE(index9.ok);
    EXPECT_EQ(index9.setup.storageResolution, -1);
    EXPECT_EQ(load(19, "75:100:3").setup.storageResolution, 300);
    EXPECT_EQ(load(19, "75:100:0").setup.storageResolution, -1);
    // "60:x:3" fails the whole load, as the failure table shows, but the setup still shows how far
    // parsing got. The viewable size is read, the backup size stays 0 and the resolution lookup is
    // never reached.
    const auto badBackup = load(19, "60:x:3");
    EXPECT_EQ(badBackup.setup.viewableImageSize, 60);
    EXPECT_EQ(badBackup.setup.backupImageSize, 0);
    EXPECT_EQ(badBackup.setup.storageResolution, -1) << "the lookup is skipped";

    // Record 29 splits on "~". Only the given places are set, and the rest of the eight stay
    // false.
    const auto sizes = load(29, "1~0~1");
    EXPECT_EQ(sizes.setup.barcodeSizes,
              (std::array<bool, 8>{true, false, true, false, false, false, false, false}));

    // An empty drive record and the literal "Drive Disabled" have the same result: the drive reads
    // as disabled and localImages is switched on.
    const auto driveOff = load(7, "");
    EXPECT_EQ(driveOff.setup.cdWriterDrive, "Drive Disabled");
    EXPECT_TRUE(driveOff.setup.localImages);
    const auto writtenOff = load(7, "Drive Disabled");
    EXPECT_EQ(writtenOff.setup.cdWriterDrive, "Drive Disabled")
        << "the editor's own text for a switched-off drive";
    EXPECT_TRUE(writtenOff.setup.localImages);
    // A "?" in the drive path keeps only the part before it as the drive, and it also turns
    // localImages on.
    const auto local = load(7, "/srv/local/?images");
    EXPECT_EQ(local.setup.cdWriterDrive, "/srv/local/");
    EXPECT_TRUE(local.setup.localImages);

    // Here the store splits at its last "/" as in the template. An empty record is left as it is,
    // with no split.
    const auto store = load(5, "/srv/images/***....");
    EXPECT_EQ(store.setup.viewImageStore, "/srv/images/");
    EXPECT_EQ(store.setup.viewImagePattern, "***....");
    EXPECT_EQ(load(5, "").setup.viewImageStore, "") << "a disabled store is not split";
    // The fax record splits the same way: the folder keeps its trailing "/" and the rest becomes
    // the file mask.
    const auto fax = load(8, "/srv/fax/*.tif");
    EXPECT_EQ(fax.setup.faxFolder, "/srv/fax/");
    EXPECT_EQ(fax.setup.faxFileMask, "*.tif");
    // A scan directory written without a trailing "/" gets one added.
    EXPECT_EQ(load(1, "/srv/scan").setup.scanDirectory, "/srv/scan/");

    // Record 20 is "flag:domain". Only "1" switches security on, so "yes" leaves it off even
    // though the domain is there.
    const auto security = load(20, "1:LABDOMAIN");
    EXPECT_TRUE(security.setup.documentSecurity);
    EXPECT_EQ(security.setup.securityDomain, "LABDOMAIN");
    EXPECT_FALSE(load(20, "yes:LABDOMAIN").setup.documentSecurity);

    // Record 21 splits on "~" into the flag, then the store, common name, serial number and email,
    // in that order.
    const auto signing = load(21, "1~My~Lab Signing~0A1B~lab@example.org");
    EXPECT_TRUE(signing.setup.signWithCertificate);
    EXPECT_EQ(signing.setup.certificateStore, "My");
    EXPECT_EQ(signing.setup.certificateCommonName, "Lab Signing");
    EXPECT_EQ(signing.setup.certificateSerialNumber, "0A1B");
    EXPECT_EQ(signing.setup.certificateEmail, "lab@example.org");

    // Each record trims or keeps blanks its own way. 22 tests the first character as written,
    // while 28 trims first. 23 keeps the blanks, 31, 33 and 18 trim them. For 26 and 27, a value
    // that does not convert leaves the defaults of 3 and 12.
    EXPECT_TRUE(load(22, "yes").setup.showLISCounter);
    EXPECT_TRUE(load(22, "Y").setup.showLISCounter);
    EXPECT_FALSE(load(22, " yes").setup.showLISCounter)
        << "record 22 looks at the first character as written";
    EXPECT_EQ(load(23, " 12??* ").setup.entityValidation, " 12??* ");
    EXPECT_EQ(load(31, " 99* ").setup.allowedValidation, "99*");
    EXPECT_EQ(load(33, "  Episode ").setup.friendlyEntityName, "Episode");
    EXPECT_EQ(load(26, "5").setup.scanLines, 5);
    EXPECT_EQ(load(26, "x").setup.scanLines, 3);
    EXPECT_EQ(load(27, "7").setup.falsePositiveThreshold, 7);
    EXPECT_EQ(load(27, "").setup.falsePositiveThreshold, 12);
    EXPECT_TRUE(load(28, " yes").setup.requireDocumentDetection);
    EXPECT_EQ(load(18, "  ST2 ").setup.scannerID, "ST2");
}

TEST(SetupLoader, ColourDepthRule) {
    // Each case gives the text of record 24 and the bit count and colour flag it must produce.
    struct Case {
        const char* text;
        int bits;
        bool colour;
    };
    // The mapping is fixed case by case. The worked numbers include "10"→8, "3"→1, "15-bit"→16,
    // "0"→24, "-2"→4 and "32"→24, and empty text gives 24 with no colour. Every case that expects
    // colour contains the word "colour" in some case.
    const Case cases[] = {
        {"Grey Scale (8-bit)", 8, false},
        {"True Colour (24-bit)", 24, true},
        {"Black and White (1-bit)", 1, false},
        {"Low Level Grey (4-bit)", 4, false},
        {"Low Level Colour (8-bit)", 8, true},
        {"", 24, false},
        {"10", 8, false},
        {"8-bit", 8, false},
        {"(4-bit)", 4, false},
        {"256 colours", 24, true},
        {"3", 1, false},
        {"15-bit", 16, false},
        {"0", 24, false},
        {"-2", 4, false},
        {"32", 24, false},
    };
    for (const Case& c : cases) {
        const pv::ColourDepth d = pv::ParseColourDepth(QString::fromLatin1(c.text));
        EXPECT_EQ(d.bits, c.bits) << c.text;
        EXPECT_EQ(d.colour, c.colour) << c.text;
    }
    // Loading record 24 sets the bits and the colour flag, and it also keeps the original text for
    // display.
    const auto loaded = pv::ParseSetupLines(WithValue(GoodSetup("/cfg/"), 24, "True Colour (24-bit)"));
    EXPECT_EQ(loaded.setup.colourDepthBits, 24);
    EXPECT_TRUE(loaded.setup.colourOutput);
    EXPECT_EQ(loaded.setup.colourDepthText, "True Colour (24-bit)");
}

TEST(SetupLoader, AutoAcceptAndAliasSwitches) {
    struct Case {
        const char* r25;
        const char* r30;
        const char* r32;
        bool duplicate, autoAccept, aliasEntities, aliasAllowed;
    };
    // Auto-accept is on when any of records 25, 30 or 32 is on. Each of them also sets its own
    // switch: duplicateEntities, aliasEntities or aliasAllowed. The last row shows that " yes" and
    // "y" both count as on.
    const Case cases[] = {
        {"No", "No", "No", false, false, false, false}, {"Yes", "No", "No", true, true, false, false},
        {"No", "Yes", "No", false, true, true, false},  {"No", "No", "Yes", false, true, false, true},
        {" yes", "No", "y", true, true, false, true},
    };
    for (const Case& c : cases) {
        QStringList lines = GoodSetup("/cfg/");
        // The records are changed in place, so the file order stays 25, 30, 32.
        lines = WithValue(WithValue(WithValue(lines, 25, c.r25), 30, c.r30), 32, c.r32);
        const pv::setupinformation s = pv::ParseSetupLines(lines).setup;
        SCOPED_TRACE(std::string(c.r25) + "/" + c.r30 + "/" + c.r32);
        EXPECT_EQ(s.duplicateEntities, c.duplicate);
        EXPECT_EQ(s.autoAcceptAllBarcodes, c.autoAccept);
        EXPECT_EQ(s.aliasEntities, c.aliasEntities);
        EXPECT_EQ(s.aliasAllowed, c.aliasAllowed);
    }
    // Record 25 read after record 32 clears the alias-allowed switch.
    QStringList late = Without(WithValue(GoodSetup("/cfg/"), 32, "Yes"), 25);
    late << "25|Auto Accept All Barcodes|No|";
    EXPECT_FALSE(pv::ParseSetupLines(late).setup.aliasAllowed);
}

TEST(SetupLoader, LaterSettingWinsAndEveryDocumentTypeCounts) {
    QStringList lines = GoodSetup("/cfg/");
    // An appended line for a record that already exists replaces the earlier value. Document type
    // lines are kept in file order, and a repeated number adds another row. 200 and 999 add rows
    // here, but 1001 and 0 are not taken as document types.
    lines << "13|Digits Range|7,7|"
          << "15|Kodrix Document Options|268435457|"
          << "200|Document Type 1|A5:A:148:14:|again"
          << "999|Document Type 800|X:X:1:1:|"
          << "1001|beyond|Y:Y:1:1:|"
          << "0|zero|Z:Z:1:1:|";
    const auto r = pv::ParseSetupLines(lines);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.setup.digitsRange, (pv::ElementRange{7, 7}));
    // 268435457 is 0x10000001. Here that word has no search option, so searchWholeDocument is
    // false.
    EXPECT_EQ(r.setup.options().bits(), 0x10000001u);
    EXPECT_TRUE(r.setup.options().code128());
    EXPECT_TRUE(r.setup.options().stopAfterFirstBarcode());
    EXPECT_FALSE(r.setup.searchWholeDocument());
    EXPECT_EQ(r.setup.options().searchOption(), std::nullopt);
    // That is the template's 4 rows plus the repeated 200 and the 999 row.
    ASSERT_EQ(r.setup.documentTypes.size(), 6u);
    EXPECT_EQ(r.setup.documentTypes[4].reference, "A5");
    EXPECT_EQ(r.setup.documentTypes[5].reference, "X");
}

TEST(SetupLoader, DocumentTypeParts) {
    // Rows 200 to 203 are dropped first, so the four test rows below are the only document types.
    QStringList lines = Without(GoodSetup("/cfg/"), 200);
    for (int n = 201; n <= 203; ++n)
        lines = Without(lines, n);
    // Fields split on ":" as reference, tag, size, height and a last text part. Anything after the
    // following "|" is ignored.
    lines << "200|Document Type 1|Request:R:abc:14:LAB|size not a number"
          << "201|Document Type 2|A reference longer than twenty:TAGTOOLONGX:148:x:LAB|"
          << "202|Document Type 3|A4:B:290:33:LAB;WARD|"
          << "203|Document Type 4|Short|";
    const auto r = pv::ParseSetupLines(lines);
    ASSERT_TRUE(r.ok);
    // Once a number fails to convert, it and every later field keep their defaults. That is why
    // "abc" leaves the height at 0 even though 14 follows, and "x" loses "LAB". The reference is
    // cut to 20 characters and the tag to 9 after "~". A row with only a reference gets "~" and
    // zeros.
    const std::vector<pv::docdefinition> expected{
        {"Request", "~R", 0, 0, ""},
        {"A reference longer t", "~TAGTOOLON", 148, 0, ""},
        {"A4", "~B", 290, 33, "LAB;WARD"},
        {"Short", "~", 0, 0, ""},
    };
    EXPECT_EQ(r.setup.documentTypes, expected);
}

TEST(SetupLoader, ScannerIdFileIsFallbackAndGoesOnceRecord18IsSet) {
    TempDir dir;
    const QString cfg = dir.folder();
    // The fallback file is written in mixed case, so the test also shows that it is found without
    // matching case.
    dir.write("scannerid.TXT", "AB7\r\nsecond line\r\n"); // file names are found without regard to case

    // Record 18 holds only a blank, which counts as empty, so the ID comes from the first line of
    // the file with its CR LF dropped.
    const QString withoutId =
        dir.write("empty-id.inf", pv::SetupLinesToBytes(WithValue(GoodSetup(cfg), 18, " ")));
    const auto fallback = pv::LoadSetupFile(withoutId, cfg);
    ASSERT_TRUE(fallback.ok);
    EXPECT_EQ(fallback.setup.scannerID, "AB7");
    EXPECT_TRUE(QFile::exists(dir.file("scannerid.TXT"))) << "the fallback stays while record 18 is empty";

    // Once record 18 holds an ID, that ID wins and the load removes the fallback file.
    const QString withId = dir.write("pagevane.inf", pv::SetupLinesToBytes(GoodSetup(cfg)));
    const auto own = pv::LoadSetupFile(withId, cfg);
    ASSERT_TRUE(own.ok);
    EXPECT_EQ(own.setup.scannerID, "T1");
    EXPECT_FALSE(QFile::exists(dir.file("scannerid.TXT")));
}

// The Scanner ID becomes part of every image name: one that cannot be a name part stops
// the loading with a message that says where it came from.
TEST(SetupLoader, UnsafeScannerIdIsASetupErrorNamingItsRecord) {
    const QStringList good = GoodSetup("/cfg/");
    // The refused IDs cover path parts, ".", "~", ":", five characters and one character. The IDs
    // accepted across these tests ("T1", "T2", "ST4", "AB7", "T7") have two to four letters or
    // digits.
    for (const char* id : {"a/..", "../x", "..", "T.1", "A~B", "T:1", "ABCDE", "X"}) {
        SCOPED_TRACE(id);
        const auto r = pv::ParseSetupLines(WithValue(good, 18, id));
        EXPECT_FALSE(r.ok);
        // The error names the record and then quotes the refused text, so a user can find it in
        // the file.
        EXPECT_TRUE(r.error.startsWith("Record 18 \"Scanner ID\" of the setup file does not hold a valid "
                                       "Scanner ID: "))
            << S(r.error);
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(id))) << S(r.error);
    }
    EXPECT_TRUE(pv::ParseSetupLines(WithValue(good, 18, " T2 ")).ok) << "blanks around it are dropped";
    // Empty text passes here because the loader leaves the ID to be asked for later.
    EXPECT_TRUE(pv::ParseSetupLines(WithValue(good, 18, "")).ok) << "not set yet: asked for before scanning";
}

TEST(SetupLoader, UnsafeScannerIdFileIsASetupErrorAndStays) {
    TempDir dir;
    const QString cfg = dir.folder();
    // Record 18 is empty, so the loader falls back to this file, whose first line is refused.
    dir.write("ScannerID.txt", "a/..\r\n");
    const QString withoutId =
        dir.write("pagevane.inf", pv::SetupLinesToBytes(WithValue(GoodSetup(cfg), 18, "")));
    const auto fromFile = pv::LoadSetupFile(withoutId, cfg);
    EXPECT_FALSE(fromFile.ok);
    // The error names the file and explains that record 18 was empty, so the user knows which of
    // the two sources to correct.
    EXPECT_TRUE(fromFile.error.startsWith("\"ScannerID.txt\" (used because record 18 \"Scanner ID\" of the "
                                          "setup file is empty) does not hold a valid Scanner ID: "))
        << S(fromFile.error);
    EXPECT_TRUE(fromFile.error.contains("a/..")) << S(fromFile.error);

    // A refused record 18 does not take the file away either: it may hold the one
    // identifier that works.
    dir.write("ScannerID.txt", "T7\r\n");
    const QString badId =
        dir.write("bad-id.inf", pv::SetupLinesToBytes(WithValue(GoodSetup(cfg), 18, "a/..")));
    // A refused record 18 fails before the file is used, and the file is not removed.
    const auto fromRecord = pv::LoadSetupFile(badId, cfg);
    EXPECT_FALSE(fromRecord.ok);
    EXPECT_TRUE(fromRecord.error.startsWith("Record 18")) << S(fromRecord.error);
    EXPECT_TRUE(QFile::exists(dir.file("ScannerID.txt")));

    // With the file now holding "T7", the earlier setup file loads through the fallback.
    const auto fallback = pv::LoadSetupFile(withoutId, cfg);
    ASSERT_TRUE(fallback.ok) << S(fallback.error);
    EXPECT_EQ(fallback.setup.scannerID, "T7");
}

TEST(SetupLoader, LfFileLoadsLikeCrLf) {
    TempDir dir;
    QByteArray bytes = pv::SetupLinesToBytes(GoodSetup(dir.folder()));
    const auto crlf = pv::LoadSetupFile(dir.write("crlf.inf", bytes), dir.folder());
    // Every CR LF becomes a bare LF. The checks then compare a directory, all document types and
    // the options word across the two loads.
    bytes.replace("\r\n", "\n");
    const auto lf = pv::LoadSetupFile(dir.write("lf.inf", bytes), dir.folder());
    ASSERT_TRUE(crlf.ok);
    ASSERT_TRUE(lf.ok);
    EXPECT_EQ(lf.setup.scanDirectory, crlf.setup.scanDirectory);
    EXPECT_EQ(lf.setup.documentTypes, crlf.setup.documentTypes);
    EXPECT_EQ(lf.setup.optionsValue, crlf.setup.optionsValue);
}

TEST(EditorReading, ValidityCountAndMessages) {
    const QStringList good = GoodSetup("/cfg/");
    // The editor path counts a score and reports valid, along with any message and caption for a
    // dialog box.
    const pv::EditorSetupReading ok = pv::ReadSetupForEditor(good);
    EXPECT_TRUE(ok.valid);
    // Two of the options word's symbologies are on in the template, and each adds one to the base
    // count of 16.
    EXPECT_EQ(ok.validityCount, 16 + 2) << "Codabar and Code 39 are on";
    EXPECT_TRUE(ok.message.isEmpty());
    // The editor keeps values as written: it adds no trailing "/", supplies no default name and
    // does not replace an empty remote directory.
    EXPECT_EQ(ok.setup.scanDirectory, "/cfg/Scan") << "the editor shows values as written";
    EXPECT_EQ(ok.setup.friendlyEntityName, "");
    EXPECT_EQ(ok.setup.remoteScannerDirectory, "/cfg/Remote/");

    // An empty line list has its own message and caption, separate from the invalid-file ones.
    const auto empty = pv::ReadSetupForEditor({});
    EXPECT_FALSE(empty.valid);
    EXPECT_EQ(S(empty.message), "File Selected is Empty.");
    EXPECT_EQ(S(empty.caption), "Empty File");

    struct Case {
        const char* what;
        QStringList lines;
        bool valid;
    };
    // Each case lowers or keeps the count. Turning symbologies off, a zero height, an unknown
    // mode, a missing resolution index and moving the directories down by two comment lines all
    // cost points. A bad mode alone stays valid with two symbologies but fails with one, and
    // turning all symbologies on makes up for the moved directories.
    const Case cases[] = {
        {"no symbology", WithValue(good, 15, QString::number(0x002C0006)), false},
        {"one symbology", WithValue(good, 15, QString::number(0x102C0006)), true},
        {"minimum height zero", WithValue(good, 14, "0"), false},
        {"unknown mode, two symbologies", WithValue(good, 16, "SOLO"), true},
        {"unknown mode, one symbology",
         WithValue(WithValue(good, 16, "SOLO"), 15, QString::number(0x102C0006)), false},
        {"record 19 without resolution, one symbology",
         WithValue(WithValue(good, 19, "75:100"), 15, QString::number(0x102C0006)), false},
        {"lines above the header push directories out of the first lines",
         WithValue(QStringList{"; a", "; b"} + good, 15, QString::number(0x102C0006)), false},
        {"the same with all symbologies",
         WithValue(QStringList{"; a", "; b"} + good, 15, QString::number(0xF02C0006u)), true},
        {"options word missing", Without(good, 15), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = pv::ReadSetupForEditor(c.lines);
        EXPECT_EQ(r.valid, c.valid) << "count " << r.validityCount;
        // Every invalid case shares one message and one caption.
        if (!c.valid) {
            EXPECT_EQ(S(r.message), "The file loaded is not a valid PageVane Setup File.\n");
            EXPECT_EQ(S(r.caption), "Invalid Setup File");
        }
    }
}

TEST(EditorReading, CodabarWithoutStartCharacterGetsStartA) {
    const QStringList good = GoodSetup("/cfg/");
    // Codabar is on here with no start character, so the editor adds start A. That changes
    // 0x80200000 into 0x80200004, and the added bit is 0x4.
    const auto fixed = pv::ReadSetupForEditor(WithValue(good, 15, QString::number(0x80200000u)));
    EXPECT_TRUE(fixed.codabarStartAdded);
    EXPECT_EQ(fixed.setup.options().bits(), 0x80200004u);
    // 0x80200010 already has a start bit (0x10), so nothing is added and the word is kept.
    const auto kept = pv::ReadSetupForEditor(WithValue(good, 15, QString::number(0x80200010u)));
    EXPECT_FALSE(kept.codabarStartAdded);
    EXPECT_EQ(kept.setup.options().bits(), 0x80200010u);
}

TEST(EditorReading, StopsAtTheThousandAndFirstDocumentType) {
    QStringList lines = GoodSetup("/cfg/");
    // Numbers cycle through 200 to 1000. Together with the template's 4 rows, the 997th added line
    // is the 1001st document type.
    for (int i = 0; i < 1000; ++i)
        lines << QStringLiteral("%1|Document Type|D%2:D:100:50:|").arg(200 + (i % 801)).arg(i);
    // The line after the limit is never read, so the name keeps the editor's empty value.
    lines << "33|Friendly Entity Name|after the limit|";
    const auto r = pv::ReadSetupForEditor(lines);
    EXPECT_EQ(r.setup.documentTypes.size(), 1000u) << "4 from the template and 996 more";
    EXPECT_EQ(r.setup.friendlyEntityName, "") << "reading stopped at the 1001st document type line";
}

namespace {

// A setup that differs from the template in every record the editor writes.
QStringList EveryRecordChanged() {
    // Records 10, 11, 12 and 17 keep the template's values, and a fifth document type is appended.
    QStringList lines = GoodSetup("/cfg/");
    const std::pair<int, const char*> changes[] = {
        {1, "/srv/scan/"},
        {2, "/srv/problems/"},
        {3, "/srv/decoded/"},
        {4, ""},
        {5, "/srv/store/***...."},
        {6, "/srv/backup/"},
        {7, "Drive Disabled"},
        {8, "/srv/fax/*.tif"},
        {9, ""},
        {13, "7,8"},
        {14, "90"},
        {15, "2151809043"},
        {16, "GROUPLEADER"},
        {18, "ST4"},
        {19, "50:80:3"},
        {20, "1:LABDOMAIN"},
        {21, "1~My~Lab Signing~0A1B~lab@example.org"},
        {22, "yes"},
        {23, "12??*"},
        {24, "Grey Scale (8-bit)"},
        {25, "Yes"},
        {26, "5"},
        {27, "9"},
        {28, "Yes"},
        {29, "1~0~1~0~0~1~0~1"},
        {30, "Yes"},
        {31, "99*"},
        {32, "No"},
        {33, "Episode"},
    };
    // WithValue replaces each record in place, so the line order matches the template.
    for (const auto& [n, v] : changes)
        lines = WithValue(lines, n, v);
    lines << "204|Document Type 5|Letter:L:279:33:LAB;WARD|US letter";
    return lines;
}

} // namespace

TEST(EditorReading, ValuesWrittenBackGiveTheSameFileAndTheSameSetup) {
    const QStringList lines = EveryRecordChanged();

    const pv::EditorSetupReading read = pv::ReadSetupForEditor(lines);
    ASSERT_TRUE(read.valid) << S(read.message);
    // The edited values from SetupRecordValues and the document rows taken from the original lines
    // go back through ApplySetupEdit. The joined text has to match the input exactly.
    const auto rewritten =
        pv::ApplySetupEdit(lines, pv::SetupRecordValues(read.setup), pv::DocumentTypeRows(lines));
    ASSERT_TRUE(rewritten.ok) << S(rewritten.error);
    EXPECT_EQ(S(rewritten.lines.join("\n")), S(lines.join("\n")));

    // The station then reads the rewritten lines. For example 2151809043 is 0x80420013, and index
    // 3 looks up 300.
    const auto station = pv::ParseSetupLines(rewritten.lines);
    ASSERT_TRUE(station.ok) << S(station.error);
    EXPECT_EQ(station.setup.options().bits(), 0x80420013u);
    EXPECT_EQ(station.setup.mode, pv::OperatingMode::GroupLeader);
    EXPECT_EQ(station.setup.storageResolution, 300);
    // A record 7 of "Drive Disabled" and an empty record 4 give the station's disabled values, as
    // in the edge-case test.
    EXPECT_TRUE(station.setup.localImages);
    EXPECT_EQ(station.setup.remoteScannerDirectory, "Drive Disabled");
    EXPECT_EQ(station.setup.colourDepthBits, 8);
    EXPECT_EQ(station.setup.documentTypes.back(), (pv::docdefinition{"Letter", "~L", 279, 33, "LAB;WARD"}));
}

TEST(EditorReading, ABadRecord14LeavesEveryLaterRecordAsReadAndASaveWritesThemBack) {
    // "tall" does not convert, so the editor keeps the height it had before, 0, and the zero
    // height makes the file invalid.
    const QStringList lines = WithValue(EveryRecordChanged(), 14, "tall");
    const pv::EditorSetupReading read = pv::ReadSetupForEditor(lines);
    EXPECT_FALSE(read.valid) << "no page height was read";
    EXPECT_EQ(S(read.message), "The file loaded is not a valid PageVane Setup File.\n");
    EXPECT_EQ(S(read.caption), "Invalid Setup File");
    // The records read after 14 are all still set, which shows that reading did not stop at the
    // bad record.
    EXPECT_EQ(read.setup.minimumDocHeight, 0) << "the height keeps its earlier value";
    EXPECT_EQ(read.setup.optionsValue, 2151809043);
    EXPECT_EQ(read.setup.mode, pv::OperatingMode::GroupLeader);
    EXPECT_EQ(read.setup.backupImageSize, 80);
    EXPECT_EQ(read.setup.friendlyEntityName, "Episode");
    EXPECT_EQ(read.setup.documentTypes.size(), 5u);

    // The editor writes the height as its form holds it and every other record as read.
    const auto rewritten =
        pv::ApplySetupEdit(lines, pv::SetupRecordValues(read.setup), pv::DocumentTypeRows(lines));
    ASSERT_TRUE(rewritten.ok) << S(rewritten.error);
    // Only record 14 changes in the saved file, to the "0" the form holds.
    EXPECT_EQ(S(rewritten.lines.join("\n")), S(WithValue(lines, 14, "0").join("\n")));
}

TEST(EditorReading, AValueThatDoesNotConvertLeavesTheEarlierOne) {
    const QStringList lines = EveryRecordChanged();
    const pv::EditorSetupReading good = pv::ReadSetupForEditor(lines);
    ASSERT_TRUE(good.valid) << S(good.message);
    struct Case {
        const char* line;
        std::function<bool(const pv::setupinformation&)> kept;
    };
    // Each line repeats a record with text that does not convert. The check confirms that the
    // value from the good line before it is kept: 1,4 from the template, 7,8, 90, the options word
    // and 50/80.
    const Case cases[] = {
        {"10|Narrow Elements|a,b|",
         [](const auto& s) {
             return s.narrowElements == pv::ElementRange{1, 4};
         }},
        {"13|Number of Digits Range|7,x|",
         [](const auto& s) {
             return s.digitsRange == pv::ElementRange{7, 8};
         }},
        {"14|Minimum Doc height|tall|", [](const auto& s) { return s.minimumDocHeight == 90; }},
        {"15|Barcode Options|lots|", [](const auto& s) { return s.optionsValue == 2151809043; }},
        {"19|Image Sizes|x:1:1|",
         [](const auto& s) { return s.viewableImageSize == 50 && s.backupImageSize == 80; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A second line for the record, after the good one: the later line is read last.
        const pv::EditorSetupReading r = pv::ReadSetupForEditor(QStringList(lines) << c.line);
        // Reading goes on past the bad line and the file stays valid, because the kept values are
        // good ones.
        EXPECT_TRUE(c.kept(r.setup));
        EXPECT_EQ(r.setup.friendlyEntityName, "Episode") << "reading went on";
        EXPECT_TRUE(r.valid) << S(r.message);
    }
}
