// The one builder of decoded and hand-named image names: every part checked, the stamp
// unique in the Backup Destination, a refusal naming the text that failed.
#include "ImageNaming.h"

#include "../support/TempDir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// ImageNameParts are given in this order: request text, document suffix, tag, Scanner ID, and the
// hand-named text that goes last, e.g. {"1234567", "", "~A", "T1", "z"} gives "1234567~AT1z" plus
// the stamp.
struct NamingCase {
    const char* what;
    pv::ImageNameParts parts;
    const char* prefix;  // the name up to its stamp; nullptr when refused
    const char* refusal; // words the refusal holds
};

TEST(BuildImageName, NamesThePageOrSaysWhichTextCannotNameIt) {
    // A fresh, existing folder serves as the Backup Destination, because BuildImageName refuses a
    // missing one (see the next test).
    pvtest::TempDir backup;
    // The tag gets a leading "~" when it lacks one, so "A" and "~A" both give "1234567~AT1". A
    // colon is allowed in the request text, but "/", "~", ".." and control characters are not.
    // Each refusal quotes the part and its text, e.g. Request text "AB/12".
    const std::vector<NamingCase> cases = {
        {"request and tag", {"1234567", "", "~A", "T1", ""}, "1234567~AT1", nullptr},
        {"tag without its tilde", {"1234567", "", "A", "T1", ""}, "1234567~AT1", nullptr},
        {"document suffix", {"1234567", "-XY+2", "~A", "T1", ""}, "1234567-XY+2~AT1", nullptr},
        {"hand-named", {"1234567", "", "~A", "T1", "z"}, "1234567~AT1z", nullptr},
        {"named with *All", {"1234567", "", "~A", "DEMO", "X"}, "1234567~ADEMOX", nullptr},
        {"no document types", {"1234567", "", pv::kNoTypeTagLetter, "T1", ""}, "1234567~UT1", nullptr},
        {"a longer tag is kept whole", {"1234567", "", "~AB", "T1", ""}, "1234567~ABT1", nullptr},
        {"a colon of a Code 128 text", {"AB:12", "", "~A", "T1", ""}, "AB:12~AT1", nullptr},
        {"slash", {"AB/12", "", "~A", "T1", ""}, nullptr, "Request text \"AB/12\""},
        {"tilde in the request", {"AB~12", "", "~A", "T1", ""}, nullptr, "reserved character \"~\""},
        {"dot dot", {"..", "", "~A", "T1", ""}, nullptr, "\"..\""},
        {"control character", {"12\t34", "", "~A", "T1", ""}, nullptr, "control character"},
        {"empty request", {"", "", "~A", "T1", ""}, nullptr, "empty"},
        {"file code with a slash",
         {"1234567", "-X/Y+2", "~A", "T1", ""},
         nullptr,
         "Document suffix \"-X/Y+2\""},
        {"empty tag", {"1234567", "", "~", "T1", ""}, nullptr, "tag is empty"},
        {"tag with a dot", {"1234567", "", "~A.", "T1", ""}, nullptr, "tag \"~A.\""},
        {"short Scanner ID", {"1234567", "", "~A", "T", ""}, nullptr, "Scanner ID \"T\""},
    };
    for (const NamingCase& c : cases) {
        const pv::ImageNameOutcome outcome = pv::BuildImageName(backup.folder(), c.parts);
        if (!c.prefix) {
            // A refused outcome must carry an empty name, not a partly built one.
            EXPECT_FALSE(outcome.ok()) << c.what << " became " << outcome.name.toStdString();
            EXPECT_TRUE(outcome.name.isEmpty()) << c.what;
            EXPECT_TRUE(outcome.refusal.contains(QString::fromUtf8(c.refusal)))
                << c.what << ": " << outcome.refusal.toStdString();
            continue;
        }
        ASSERT_TRUE(outcome.ok()) << c.what << ": " << outcome.refusal.toStdString();
        // escape() makes "+", "-" and "." in the prefix match literally. Because the unanchored
        // match must also cover the whole name, the prefix has to start the name and be followed
        // by exactly ten upper-case hex digits, e.g. "1234567~AT1" then "0123ABCDEF".
        const QRegularExpression stamped(QRegularExpression::escape(QString::fromUtf8(c.prefix)) +
                                         "[0-9A-F]{10}");
        EXPECT_TRUE(stamped.match(outcome.name).hasMatch() &&
                    stamped.match(outcome.name).capturedLength() == outcome.name.size())
            << c.what << ": " << outcome.name.toStdString();
    }
}

// Nothing is written into the folder between the five calls, so the stamp must differ from call to
// call even when the folder's contents stay the same.
TEST(BuildImageName, EveryNameIsNewAndAMissingBackupDestinationGivesNone) {
    pvtest::TempDir backup;
    const pv::ImageNameParts parts{"1234567", "", "~A", "T1", ""};
    QStringList names;
    for (int i = 0; i < 5; ++i)
        names << pv::BuildImageName(backup.folder(), parts).name;
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 5);

    // backup.file("gone/") names a folder that was never made, and the refusal must name the
    // Backup Destination.
    const pv::ImageNameOutcome missing = pv::BuildImageName(backup.file("gone/"), parts);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.refusal.contains("Backup Destination")) << missing.refusal.toStdString();
}

} // namespace
