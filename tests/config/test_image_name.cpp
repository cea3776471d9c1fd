/*
 * Tests how stored image file names of the form request~document-code.extension are read and
 * built. FromFileName splits a name into request number, document code and extension, or refuses
 * it with a reason, and any accepted name must join back into exactly the same text. Make builds a
 * name from separate parts and refuses the same kinds of bad part. ReqId::Make and ScannerId::Make
 * are also checked on their own. Refusals are matched on one word of their reason, not on the
 * whole wording.
 */
#include "ImageName.h"

#include <gtest/gtest.h>

namespace {

// Turns a QString into std::string so gtest can print it in failure messages and compare it with
// EXPECT_EQ against a const char*.
std::string S(const QString& s) {
    return s.toStdString();
}

// File names as they come from outside: a barcode, a typed number, a database row or a
// query field. Each either reads back as request number, document code and extension,
// or is refused with a reason that mentions what is wrong.
struct FileNameCase {
    const char* fileName;
    const char* reqId;   // nullptr when refused
    const char* docDefn; // for a refusal: a word the reason must hold
    const char* extension;
};

// Parameterised fixture: INSTANTIATE_TEST_SUITE_P below runs ReadsTheFileNameOrRefusesIt once for
// each FileNameCase row.
class StoredImageNameTable : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(StoredImageNameTable, ReadsTheFileNameOrRefusesIt) {
    const FileNameCase c = GetParam();
    QString reason;
    const auto name = pv::StoredImageName::FromFileName(QString::fromUtf8(c.fileName), &reason);
    if (!c.reqId) {
        // gtest evaluates the streamed message only when the assertion fails, which here means
        // name holds a value, so dereferencing the optional in it is valid.
        ASSERT_FALSE(name.has_value()) << c.fileName << " became " << S(name->fileName());
        // For refused rows docDefn holds the word the reason must contain, so "../../x~AT1.tif"
        // passes as long as ".." appears somewhere in the reason.
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.docDefn))) << c.fileName << ": " << S(reason);
        return;
    }
    ASSERT_TRUE(name.has_value()) << c.fileName << ": " << S(reason);
    EXPECT_EQ(S(name->reqId().text()), c.reqId);
    EXPECT_EQ(S(name->docDefn()), c.docDefn);
    EXPECT_EQ(S(name->extension()), c.extension);
    // Round trip: nothing may be trimmed or normalised, so "S'1 x~A T1.tif" keeps its quote and
    // both spaces.
    EXPECT_EQ(S(name->fileName()), c.fileName) << "the parts give the name back";
}

// The accepted rows allow "-", "+", ".", quotes and spaces in the request number and an empty
// document code. The refused rows cover "..", either slash, control characters, a second "~" or
// ".", and a missing or empty extension or request number.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredImageNameTable,
    ::testing::Values(FileNameCase{"1234567~AT1.tif", "1234567", "AT1", "tif"},
                      FileNameCase{"1234567-XY+2~AT180010E1001.tif", "1234567-XY+2", "AT180010E1001", "tif"},
                      FileNameCase{"1234567~.tif", "1234567", "", "tif"}, // document code still to be found
                      FileNameCase{"12.5~AT1.png", "12.5", "AT1", "png"},
                      FileNameCase{"S'1 x~A T1.tif", "S'1 x", "A T1", "tif"},
                      // Traversal and separators: never a name.
                      FileNameCase{"../../x~AT1.tif", nullptr, "..", nullptr},
                      FileNameCase{"..~AT1.tif", nullptr, "..", nullptr},
                      FileNameCase{"a/b~AT1.tif", nullptr, "separator", nullptr},
                      FileNameCase{"a\\b~AT1.tif", nullptr, "separator", nullptr},
                      FileNameCase{"1~A/../../x.tif", nullptr, "separator", nullptr},
                      FileNameCase{"1~AT1.tif/../../etc/passwd", nullptr, "extension", nullptr},
                      FileNameCase{"1~AT1.ti\x01", nullptr, "control", nullptr},
                      FileNameCase{"1\n2~AT1.tif", nullptr, "control", nullptr},
                      // The format's own separators where they do not belong.
                      FileNameCase{"1~A~T1.tif", nullptr, "~", nullptr},
                      FileNameCase{"1~AT1.tif.tif", nullptr, "\".\"", nullptr},
                      FileNameCase{"1~AT1.", nullptr, "extension is empty", nullptr},
                      FileNameCase{"1~AT1", nullptr, "no extension", nullptr},
                      FileNameCase{"1234567.tif", nullptr, "no \"~\"", nullptr},
                      FileNameCase{"~AT1.tif", nullptr, "request number is empty", nullptr}));

// Make applies the rules to each part separately: "~" and "." are refused where the format uses
// them as separators, and "..", "/" and an empty request number or extension are refused too, each
// with a non-empty reason.
TEST(StoredImageName, PartsAreCheckedWhenMadeFromThem) {
    // Called without the reason pointer, so that argument is optional; the result is tested for
    // truth, like an optional.
    EXPECT_TRUE(pv::StoredImageName::Make("1234567", "AT1", "tif"));
    const struct {
        const char* reqId;
        const char* docDefn;
        const char* extension;
    } refused[] = {
        {"123~4", "AT1", "tif"}, {"../..", "AT1", "tif"}, {"1", "A.T1", "tif"},
        {"1", "~AT1", "tif"},    {"1", "A/..", "tif"},    {"1", "AT1", "t~f"},
        {"1", "AT1", ""},        {"1", "AT1", "/tif"},    {"", "AT1", "tif"},
    };
    for (const auto& r : refused) {
        QString reason;
        EXPECT_FALSE(pv::StoredImageName::Make(r.reqId, r.docDefn, r.extension, &reason))
            << r.reqId << " " << r.docDefn << " " << r.extension;
        EXPECT_FALSE(reason.isEmpty());
    }
    QString reason;
    EXPECT_FALSE(pv::ReqId::Make("../../etc/passwd", &reason));
    EXPECT_TRUE(reason.contains("..")) << S(reason);
}

// An empty identifier falls under the 2-to-4 length rule rather than a rule of its own, and " T1"
// is refused for its leading blank. The row of non-ASCII UTF-8 bytes must give a reason mentioning
// "8-bit".
TEST(ScannerId, RefusedIdentifiersSayWhy) {
    const std::pair<const char*, const char*> refused[] = {
        {"a/..", "\"..\""},
        {"a/b", "path separator"},
        {"A", "2 to 4"},
        {"ABCDE", "2 to 4"},
        {"", "2 to 4"},
        {" T1", "blank"},
        {"T.1", "\".\""},
        {"T|1", "\"|\""},
        {"T:1", "\":\""},
        {"A~B", "\"~\""},
        {"..", "\"..\""},
        {"T\t1", "control"},
        {"\xD0\x96"
         "1",
         "8-bit"},
    };
    for (const auto& [id, why] : refused) {
        QString reason;
        EXPECT_FALSE(pv::ScannerId::Make(QString::fromUtf8(id), &reason)) << id;
        EXPECT_TRUE(reason.contains(QString::fromUtf8(why))) << id << ": " << S(reason);
    }
    const auto valid = pv::ScannerId::Make("T1");
    ASSERT_TRUE(valid);
    // An accepted identifier's text() gives back the input unchanged.
    EXPECT_EQ(S(valid->text()), "T1");
}

} // namespace
