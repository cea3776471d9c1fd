/*
 * Drives pv::IsSafeFileName and pv::UnsafeFileNameReason from one table, which holds them to
 * agree: a name is safe exactly when the reason is empty. The rows reject empty names, dot names,
 * any "..", either slash, control characters and DEL, and any character in the reserved string. A
 * second test checks the case-insensitive name comparison and directory lookup.
 */
#include "SafeName.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// reserved lists extra characters that make a name unsafe for that row.
struct NameCase {
    const char* name;
    const char* reserved;
    bool safe;
};

// Test names show the case with control characters escaped.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"';
    // gtest uses this to name each row. Control bytes and DEL print as \x hex, and std::dec
    // restores decimal output for the rest.
    for (const char* p = c.name; *p; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            *os << "\\x" << std::hex << int(static_cast<unsigned char>(*p)) << std::dec;
        else
            *os << *p;
    }
    *os << "\" reserved \"" << c.reserved << '"';
}

class SafeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileName, Validates) {
    const NameCase c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(pv::IsSafeFileName(name, QString::fromLatin1(c.reserved)), c.safe) << c.name;
    EXPECT_EQ(pv::UnsafeFileNameReason(name, QString::fromLatin1(c.reserved)).isEmpty(), c.safe);
}

// "12|34" is safe with no reserved characters but unsafe when '|' is reserved. "a..b" is unsafe
// even without a separator.
INSTANTIATE_TEST_SUITE_P(Table, SafeFileName,
                         ::testing::Values(NameCase{"12345678~R01AB.tif", "", true},
                                           NameCase{"A-12 b.tif", "", true}, NameCase{"", "", false},
                                           NameCase{".", "", false}, NameCase{"..", "", false},
                                           NameCase{"a..b", "", false}, NameCase{"../etc/passwd", "", false},
                                           NameCase{"dir/name", "", false}, NameCase{"dir\\name", "", false},
                                           NameCase{"tab\there", "", false}, NameCase{"nl\nhere", "", false},
                                           NameCase{"del\x7f", "", false}, NameCase{"12~34", "~", false},
                                           NameCase{"12|34", "|~", false}, NameCase{"12|34", "", true}));

// FindFileNoCase returns the name as stored on disk; an empty name finds nothing.
TEST(FileNameCase, FindsEntriesWithoutRegardToCase) {
    pvtest::TempDir dir;
    dir.write("Image~R01.TIF", "x");
    EXPECT_TRUE(pv::FileNameEquals("abc.TIF", "ABC.tif"));
    EXPECT_FALSE(pv::FileNameEquals("abc.tif", "abd.tif"));
    EXPECT_EQ(pv::FindFileNoCase(dir.path(), "image~r01.tif"), QString("Image~R01.TIF"));
    EXPECT_TRUE(pv::FileExistsNoCase(dir.path(), "IMAGE~R01.tif"));
    EXPECT_FALSE(pv::FileExistsNoCase(dir.path(), "image~r02.tif"));
    EXPECT_TRUE(pv::FindFileNoCase(dir.path(), "").isEmpty());
}

} // namespace
