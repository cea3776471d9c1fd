// The permission set's texts and the identity helpers.
#include "DomainIdentity.h"
#include "PermissionSet.h"
#include "UserCredentials.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace pv;

namespace {

struct TextCase {
    const char* name;
    TPermissionSet set;
    const char* text;
    const char* shortNames;
};

// When Administration is present the long text is "All Functions" whatever else is set, while the
// short names still list every set bit in bit order, separated by spaces. Example: 0x7F, every bit
// but Administration, lists seven long names.
const TextCase kTextCases[] = {
    {"empty", TPermissionSet{}, "", ""},
    {"scan and manage images", TPermissionSet{TPermission::Scan, TPermission::Management},
     "Scan documents, Manage Images", "Scan Management"},
    {"station base", kStationBasePermissions, "Scan documents, Fix problems", "Scan Problems"},
    {"administrator base", kAdministratorBasePermissions, "Finalise media, Query Database",
     "Finalise SQL Query"},
    {"all but administration", TPermissionSet(0x7F),
     "Scan documents, Fix problems, Finalise media, Query Database, Run Customised Queries, Update Database "
     "Directly, Manage Images",
     "Scan Problems Finalise SQL Query SQL Custom SQL Update Management"},
    {"administration alone", TPermissionSet{TPermission::Administration}, "All Functions", "Administration"},
    {"administration with others", TPermissionSet{TPermission::Scan, TPermission::Administration},
     "All Functions", "Scan Administration"},
    {"full", TPermissionSet(0xFF), "All Functions",
     "Scan Problems Finalise SQL Query SQL Custom SQL Update Management Administration"},
};

TEST(PermissionSet, TextsOfSets) {
    for (const TextCase& c : kTextCases) {
        EXPECT_EQ(PermissionSetText(c.set).toStdString(), c.text) << c.name;
        EXPECT_EQ(PermissionShortNames(c.set).toStdString(), c.shortNames) << c.name;
    }
}

// Codes -1, 8 and 200 fall outside the byte and are ignored; code 3 sets bit 1<<3, which gives
// 0x08.
TEST(PermissionSet, GroupCodesOutsideTheByteAreIgnored) {
    TPermissionSet set;
    for (int code : {-1, 8, 200, 3})
        set.AddCode(code);
    EXPECT_EQ(set.Bits(), 0x08);
    EXPECT_FALSE(set.HasCode(8));
    EXPECT_FALSE(set.HasCode(-1));
}

// Splits at the first backslash only, trims spaces, lowers the user name and raises the domain;
// text without a backslash gives an empty domain.
TEST(UserAndDomain, SplitAtTheFirstBackslash) {
    struct Case {
        const char* text;
        const char* user;
        const char* domain;
    } cases[] = {
        {"PageVANE\\DefaultAdmin", "defaultadmin", "PAGEVANE"},
        {"corp\\Alice", "alice", "CORP"},
        {"Alice", "alice", ""},
        {"a\\b\\C", "b\\c", "A"},
        {" corp \\ Bob ", "bob", "CORP"},
    };
    for (const Case& c : cases) {
        const TUserAndDomain split = SplitUserAndDomain(QString::fromLatin1(c.text));
        EXPECT_EQ(split.userName.toStdString(), c.user) << c.text;
        EXPECT_EQ(split.domain.toStdString(), c.domain) << c.text;
    }
}

// Blank text and the pseudo domain in any letter case count as internal; a longer name that merely
// starts with it does not.
TEST(UserAndDomain, InternalDomainIsEmptyOrThePseudoDomain) {
    for (const char* d : {"", "  ", "PAGEVANE", "PageVANE", "pagevane"})
        EXPECT_TRUE(IsInternalDomain(QString::fromLatin1(d))) << d;
    for (const char* d : {"CORP", "PAGEVANE2", "VM"})
        EXPECT_FALSE(IsInternalDomain(QString::fromLatin1(d))) << d;
}

TEST(UserCredentials, ClearedIdentity) {
    TUserCredentials c;
    c.userId = 4;
    c.userName = QStringLiteral("x");
    c.permissions = TPermissionSet(0xFF);
    c.groups = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Groups are joined with CRLF.
    EXPECT_EQ(c.GroupsText().toStdString(), "a\r\nb");
    c.Clear();
    // Clear resets userId to -1, the value the resolution tests treat as no user row.
    EXPECT_EQ(c.userId, -1);
    EXPECT_TRUE(c.userName.isEmpty());
    EXPECT_TRUE(c.permissions.IsEmpty());
    EXPECT_TRUE(c.groups.isEmpty());
}

TEST(DomainIdentity, GroupListErrorText) {
    // The text carries the errno value and the system's description of it, on two lines separated
    // by CRLF.
    EXPECT_EQ(GroupListErrorText(ENOENT).toStdString(),
              "Could not get group list, error code:2\r\nNo such file or directory");
    EXPECT_EQ(GroupListErrorText(EIO).toStdString(),
              "Could not get group list, error code:5\r\nInput/output error");
}

} // namespace
