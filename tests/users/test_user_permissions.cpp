// The users tables on SQLite and PostgreSQL: default users, passwords and the permission
// resolution of internal and domain identities.
#include "DatabaseTestBase.h"

#include "DatabaseConnection.h"
#include "PasswordDigest.h"
#include "UserPermissions.h"

#include <QThread>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

using namespace pv;
using namespace pvtest;

namespace {

// Checks the users tables on SQLite and PostgreSQL: inserting the default users once, creating
// missing tables, setting passwords, resolving permissions for internal logins and domain
// identities, upgrading old digests and reporting database errors. AddRow writes user or group
// rows with their group codes through the module's admin query, and StoredHash reads a row's
// digest back. Resolve calls ResolvePermissions with kRounds as the current strength, and Internal
// and Station build the two kinds of identity. ResolvePermissions updates the identity's userId
// and permissions in place and returns a TResolution holding the row id and any errors.
constexpr int kRounds = 1000;

TSecretText Secret(const char* text) {
    return TSecretText(QString::fromUtf8(text));
}

class UserPermissionsTest : public DatabaseTestBase {
protected:
    // Adds a row and its permissions; gives its id.
    int AddRow(int type, const QVariant& domain, const QString& name, std::initializer_list<int> codes = {},
               const QVariant& hash = QVariant()) {
        // The SQL ends with the dialect's RETURNING clause for intUserID, so ExecReturningKey
        // gives the new id on either database. In these tests type 0 is a user row and type 1 a
        // group row.
        TModuleQuery& q = module->AdminQuery;
        q.SetSQL(
            QStringLiteral("insert into PageVaneUsersAndDomains (Type, DomainName, UserName, Description,"
                           " PasswordHash) values (:QType, :QDomainName, :QUserName, 'test', :QHash)") +
            module->Dialect()->Returning(QStringLiteral("intUserID")));
        // The admin query is shared between calls, so its parameters are cleared before new ones
        // are bound.
        q.ClearParams();
        q.SetParam(QStringLiteral("QType"), type);
        // A null QVariant binds a typed SQL NULL, so tests can tell a null domain or hash apart
        // from an empty string.
        if (domain.isNull())
            q.SetParamNull(QStringLiteral("QDomainName"), pv::ParamType::String);
        else
            q.SetParam(QStringLiteral("QDomainName"), domain);
        q.SetParam(QStringLiteral("QUserName"), name);
        if (hash.isNull())
            q.SetParamNull(QStringLiteral("QHash"), pv::ParamType::String);
        else
            q.SetParam(QStringLiteral("QHash"), hash);
        const int id = static_cast<int>(q.ExecReturningKey());
        // One group row for each code, keyed by the new id.
        for (int code : codes)
            Exec(QStringLiteral(
                     "insert into PagevaneUsersAndDomainGroups (intUserId, GroupCode) values (:QId, :QCode)"),
                 {{QStringLiteral("QId"), id}, {QStringLiteral("QCode"), code}});
        return id;
    }
    QString StoredHash(int id) {
        return Scalar(
                   QStringLiteral("select PasswordHash from PageVaneUsersAndDomains where intUserID = :QId"),
                   {{QStringLiteral("QId"), id}})
            .toString();
    }
    // Passes kRounds, so any stored digest with fewer rounds, or in the legacy format, counts as
    // weaker and is replaced after a successful login.
    TResolution Resolve(TUserCredentials& identity, const char* password = "") {
        return ResolvePermissions(*module, identity, Secret(password), TResolutionOptions{kRounds});
    }
    static TUserCredentials Internal(const char* user, const char* domain = "PAGEVANE") {
        TUserCredentials c;
        c.userName = QString::fromUtf8(user);
        c.domain = QString::fromUtf8(domain);
        c.basePermissions = kAdministratorBasePermissions;
        // A nonzero id lets each test see that a refused login resets userId to -1.
        c.userId = 99; // left over from an earlier login
        return c;
    }
    // Station identities start from the station base permissions and carry the domain groups;
    // alternate is a short domain name that is also searched.
    static TUserCredentials Station(const char* user, const char* domain, const char* alternate,
                                    const QStringList& groups) {
        TUserCredentials c;
        c.userName = QString::fromUtf8(user);
        c.domain = QString::fromUtf8(domain);
        c.alternateDomain = QString::fromUtf8(alternate);
        c.groups = groups;
        c.basePermissions = kStationBasePermissions;
        return c;
    }
};

// The second InsertDefaultUsers returns false because the list is no longer empty. Group codes set
// the bits: 4 codes give 0x0F, 5 give 0x4F and all 8 give 0xFF, and no default user has a
// password.
TEST_P(UserPermissionsTest, DefaultUsersGoIntoAnEmptyListOnce) {
    EXPECT_TRUE(InsertDefaultUsers(*module));
    EXPECT_FALSE(InsertDefaultUsers(*module));
    const std::vector<TUserRow> rows = ListUsers(*module);
    ASSERT_EQ(rows.size(), 3u);
    struct Expected {
        int id;
        const char* name;
        const char* description;
        uint8_t bits;
    } expected[] = {{1, "DefaultScanner", "Default Scanning User", 0x0F},
                    {2, "DefaultImageManager", "Default Image Manager", 0x4F},
                    {3, "DefaultAdmin", "Default Admin User", 0xFF}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].userId, expected[i].id);
        EXPECT_EQ(rows[i].type, 0);
        EXPECT_TRUE(rows[i].domainName.isEmpty());
        EXPECT_EQ(S(rows[i].userName), expected[i].name);
        EXPECT_EQ(S(rows[i].description), expected[i].description);
        EXPECT_EQ(rows[i].permissions.Bits(), expected[i].bits) << expected[i].name;
        EXPECT_FALSE(rows[i].passwordSet) << expected[i].name;
    }
}

// EnsureUsersTables leaves existing tables and their rows alone; after both tables are dropped it
// recreates them empty, and the defaults then add 4 + 5 + 8 = 17 group rows.
TEST_P(UserPermissionsTest, MissingUsersTablesAreCreatedByTheCreationScripts) {
    AddRow(1, QStringLiteral("CORP"), QStringLiteral("kept"), {0});
    EnsureUsersTables(*module);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PageVaneUsersAndDomains")).toInt(), 1)
        << "existing tables were touched";
    Exec(QStringLiteral("drop table PagevaneUsersAndDomainGroups"));
    Exec(QStringLiteral("drop table PageVaneUsersAndDomains"));
    EnsureUsersTables(*module);
    ASSERT_TRUE(InsertDefaultUsers(*module));
    EXPECT_EQ(ListUsers(*module).size(), 3u);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PagevaneUsersAndDomainGroups")).toInt(), 17);
}

// The group rows must follow the ids the database hands out: DefaultAdmin, the third row, still
// carries all 8 codes.
TEST_P(UserPermissionsTest, DefaultUsersUseTheIdsTheDatabaseGives) {
    // An earlier row, deleted: the identity goes on counting, so the defaults are not 1 to 3.
    const int old = AddRow(0, QVariant(), QStringLiteral("gone"));
    Exec(QStringLiteral("delete from PageVaneUsersAndDomains"));
    ASSERT_TRUE(InsertDefaultUsers(*module));
    const std::vector<TUserRow> rows = ListUsers(*module);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_GT(rows[0].userId, old);
    EXPECT_EQ(rows[2].permissions.Bits(), 0xFF) << "DefaultAdmin's permissions went to another id";
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PagevaneUsersAndDomainGroups")).toInt(), 4 + 5 + 8);
}

// Four threads, each with its own module and connection, wait at a spin barrier so that their
// inserts race. Exactly one reports inserting, and the tables end with 3 users and 17 group rows.
TEST_P(UserPermissionsTest, StationsStartingAtOnceLeaveExactlyThreeDefaultUsers) {
    constexpr int kStations = 4;
    std::atomic<int> inserted{0};
    std::atomic<int> ready{0};
    std::vector<QString> errors(kStations);
    std::vector<std::unique_ptr<QThread>> threads;
    db->WriteDataLink(20000);
    for (int i = 0; i < kStations; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            // ModuleFolders takes the configuration folder through a callback and the program
            // folder directly, so every station opens the same test database.
            TImageDataModule station(ModuleFolders{[this] { return db->ConfigDir(); }, db->ProgramDir()});
            try {
                if (!station.EnsureConnected()) throw TDatabaseError(station.LastDatabaseError());
                // A station that fails still increments ready in its handler, so the other
                // stations do not spin forever waiting for it.
                ++ready;
                while (ready.load() < kStations)
                    QThread::yieldCurrentThread();
                if (InsertDefaultUsers(station)) ++inserted;
            } catch (const TDatabaseError& e) {
                // Each thread writes only its own slot in errors, and the slots are read after all
                // threads are joined.
                errors[static_cast<size_t>(i)] = e.Text();
                ++ready;
            }
        }));
        threads.back()->start();
    }
    for (auto& t : threads)
        t->wait();
    for (const QString& e : errors)
        EXPECT_TRUE(e.isEmpty()) << S(e);
    EXPECT_EQ(inserted.load(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PageVaneUsersAndDomains")).toInt(), 3);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PagevaneUsersAndDomainGroups")).toInt(), 17);
}

// Before any password is set, no typed text, empty or not, resolves DefaultAdmin, and the identity
// keeps the administrator base permissions with userId -1. Once SetUserPassword stores a PBKDF2
// digest, the same login resolves id 3 with all functions. Setting a password for a name with no
// row returns false.
TEST_P(UserPermissionsTest, DefaultUsersHaveNoPasswordUntilOneIsSet) {
    ASSERT_TRUE(InsertDefaultUsers(*module));
    for (const char* typed : {"", "Q9w8e7r6T5y4U3i", "password"}) {
        TUserCredentials admin = Internal("defaultadmin");
        const TResolution r = Resolve(admin, typed);
        EXPECT_LT(r.userId, 0) << typed;
        EXPECT_EQ(admin.userId, -1) << typed;
        EXPECT_EQ(admin.permissions, kAdministratorBasePermissions) << typed;
    }
    ASSERT_TRUE(SetUserPassword(*module, QStringLiteral("DefaultAdmin"),
                                MakePasswordDigest(Secret("s3cret"), kRounds)));
    EXPECT_EQ(StoredDigestScheme(StoredHash(3)), TDigestScheme::Pbkdf2);
    TUserCredentials admin = Internal("defaultadmin");
    const TResolution r = Resolve(admin, "s3cret");
    EXPECT_TRUE(r.errors.isEmpty()) << S(r.errors.join(QLatin1Char('\n')));
    EXPECT_EQ(r.userId, 3);
    EXPECT_EQ(admin.userId, 3);
    EXPECT_EQ(S(PermissionSetText(admin.permissions)), "All Functions");
    EXPECT_FALSE(
        SetUserPassword(*module, QStringLiteral("nobody"), MakePasswordDigest(Secret("x"), kRounds)));
}

// Internal logins match rows of type 0 whose domain is null, empty or the pseudo domain in any
// letter case, and they need a matching stored digest. A row under another domain, a null or empty
// hash, a group row, an unknown name, or a wrong or empty password all leave the base permissions
// and userId -1, with no errors. Accepted rows replace the base with their own codes: code 0 gives
// 0x01, 1 gives 0x02, 2 gives 0x04 and 5 gives 0x20. A quote in the name does not break the
// lookup.
TEST_P(UserPermissionsTest, InternalLogins) {
    const QString digest = MakePasswordDigest(Secret("pw"), kRounds);
    AddRow(0, QVariant(), QStringLiteral("nulldomain"), {0}, digest);
    AddRow(0, QStringLiteral(""), QStringLiteral("emptydomain"), {1}, digest);
    AddRow(0, QStringLiteral("PageVANE"), QStringLiteral("pseudodomain"), {2}, digest);
    AddRow(0, QStringLiteral("CORP"), QStringLiteral("corpuser"), {6}, digest);
    AddRow(0, QVariant(), QStringLiteral("nohash"), {6}, QVariant());
    AddRow(0, QVariant(), QStringLiteral("emptyhash"), {6}, QStringLiteral(""));
    AddRow(1, QVariant(), QStringLiteral("grouprow"), {7}, digest);
    AddRow(0, QVariant(), QStringLiteral("o'brien"), {5}, digest);
    struct Case {
        const char* user;
        const char* domain;
        const char* password;
        bool accepted;
        uint8_t bits;
    } cases[] = {
        {"nulldomain", "PAGEVANE", "pw", true, 0x01},
        {"nulldomain", "", "pw", true, 0x01},
        {"emptydomain", "pagevane", "pw", true, 0x02},
        {"pseudodomain", "PAGEVANE", "pw", true, 0x04},
        {"nulldomain", "PAGEVANE", "wrong", false, kAdministratorBasePermissions.Bits()},
        {"nulldomain", "PAGEVANE", "", false, kAdministratorBasePermissions.Bits()},
        {"corpuser", "PAGEVANE", "pw", false, kAdministratorBasePermissions.Bits()},
        {"nohash", "PAGEVANE", "", false, kAdministratorBasePermissions.Bits()},
        {"emptyhash", "PAGEVANE", "", false, kAdministratorBasePermissions.Bits()},
        {"emptyhash", "PAGEVANE", "x", false, kAdministratorBasePermissions.Bits()},
        {"grouprow", "PAGEVANE", "pw", false, kAdministratorBasePermissions.Bits()},
        {"unknown", "PAGEVANE", "pw", false, kAdministratorBasePermissions.Bits()},
        {"o'brien", "PAGEVANE", "pw", true, 0x20},
    };
    for (const Case& c : cases) {
        TUserCredentials identity = Internal(c.user, c.domain);
        const TResolution r = Resolve(identity, c.password);
        EXPECT_TRUE(r.errors.isEmpty()) << c.user << ": " << S(r.errors.join(QLatin1Char('\n')));
        EXPECT_EQ(r.userId > 0, c.accepted) << c.user << "/" << c.password;
        EXPECT_EQ(identity.userId > 0, c.accepted) << c.user << "/" << c.password;
        if (!c.accepted) {
            EXPECT_EQ(identity.userId, -1) << c.user;
        }
        EXPECT_EQ(identity.permissions.Bits(), c.bits) << c.user << "/" << c.password;
    }
}

// A wrong password leaves the legacy digest as it is. The right one logs in and rewrites it as a
// PBKDF2 digest with kRounds, which the next login keeps. Codes 0 and 3 give 0x01 | 0x08 = 0x09.
TEST_P(UserPermissionsTest, LegacyDigestLogsInAndIsReplaced) {
    const QString legacy = LegacyPasswordDigest(Secret("old-pw"));
    const int id = AddRow(0, QVariant(), QStringLiteral("veteran"), {0, 3}, legacy);

    TUserCredentials wrong = Internal("veteran");
    EXPECT_LT(Resolve(wrong, "old-PW").userId, 0);
    EXPECT_EQ(S(StoredHash(id)), S(legacy)) << "a wrong password changed the stored digest";

    TUserCredentials first = Internal("veteran");
    EXPECT_EQ(Resolve(first, "old-pw").userId, id);
    const QString upgraded = StoredHash(id);
    EXPECT_EQ(StoredDigestScheme(upgraded), TDigestScheme::Pbkdf2) << S(upgraded);
    EXPECT_TRUE(upgraded.startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(kRounds))) << S(upgraded);

    TUserCredentials again = Internal("veteran");
    EXPECT_EQ(Resolve(again, "old-pw").userId, id);
    EXPECT_EQ(again.permissions.Bits(), 0x09);
    EXPECT_EQ(S(StoredHash(id)), S(upgraded)) << "a current digest was replaced again";
}

// A PBKDF2 digest with kRounds / 2 = 500 rounds still logs in and is rewritten with 1000 rounds.
TEST_P(UserPermissionsTest, WeakerDigestIsReplacedWithTheCurrentRounds) {
    const int id =
        AddRow(0, QVariant(), QStringLiteral("old"), {0}, MakePasswordDigest(Secret("pw"), kRounds / 2));
    TUserCredentials identity = Internal("old");
    EXPECT_EQ(Resolve(identity, "pw").userId, id);
    EXPECT_TRUE(StoredHash(id).startsWith(QStringLiteral("pbkdf2-sha256$%1$").arg(kRounds)))
        << S(StoredHash(id));
}

// Domain identities are resolved with an empty secret. Group rows match the identity's groups
// under either its domain or its alternate short domain, with names compared regardless of letter
// case, and they add to the station base. A type 0 user row under either domain is accepted
// without a password, replaces the base, and is united with any matching groups. Example: dave
// under CORP has code 3, and group scanners has codes 0 and 2, giving SQLQuery, Scan and Finalise
// with no base bits.
TEST_P(UserPermissionsTest, DomainIdentities) {
    AddRow(1, QStringLiteral("CORP.EXAMPLE.COM"), QStringLiteral("pv-admins"), {7});
    AddRow(1, QStringLiteral("CORP"), QStringLiteral("scanners"), {0, 2});
    AddRow(1, QStringLiteral("CORP.EXAMPLE.COM"), QStringLiteral("O'Brien's team"), {6});
    AddRow(1, QStringLiteral("OTHER"), QStringLiteral("auditors"), {5});
    AddRow(1, QStringLiteral("VM"), QStringLiteral("Users"), {0, 1, 3});
    AddRow(0, QStringLiteral("CORP.EXAMPLE.COM"), QStringLiteral("carol"), {4}, QStringLiteral("ignored"));
    AddRow(0, QStringLiteral("CORP"), QStringLiteral("dave"), {3});

    // 451 group names with the only matching one last; the result must still include
    // Administration.
    QStringList many;
    for (int i = 0; i < 450; ++i)
        many << QStringLiteral("group-%1").arg(i);
    many << QStringLiteral("pv-admins");

    struct Case {
        const char* name;
        TUserCredentials identity;
        int userRow; // 0: no user row accepted
        TPermissionSet permissions;
    } cases[] = {
        {"member of a group with code 7 and no user row",
         Station("alice", "CORP.EXAMPLE.COM", "CORP",
                 {QStringLiteral("domain users"), QStringLiteral("PV-Admins")}),
         0, kStationBasePermissions.United({TPermission::Administration})},
        {"group row under the short domain name",
         Station("bob", "CORP.EXAMPLE.COM", "CORP", {QStringLiteral("scanners")}), 0,
         kStationBasePermissions.United({TPermission::Scan, TPermission::Finalise})},
        {"group name holding quotes",
         Station("bob", "CORP.EXAMPLE.COM", "CORP", {QStringLiteral("O'Brien's team")}), 0,
         kStationBasePermissions.United({TPermission::Management})},
        {"group of another domain grants nothing", Station("bob", "CORP", "", {QStringLiteral("auditors")}),
         0, kStationBasePermissions},
        {"local non-administrator gets the Users row of the host's name",
         Station("erin", "VM", "", {QStringLiteral("erin"), QStringLiteral("Users")}), 0,
         kStationBasePermissions.United({TPermission::SQLQuery})},
        {"user row replaces the base, no password needed", Station("carol", "CORP.EXAMPLE.COM", "CORP", {}),
         0 /*set below*/, TPermissionSet{TPermission::SQLCustom}},
        {"user row found by the short domain name", Station("dave", "CORP.EXAMPLE.COM", "CORP", {}), 0,
         TPermissionSet{TPermission::SQLQuery}},
        {"user row and groups united", Station("dave", "CORP", "", {QStringLiteral("scanners")}), 0,
         TPermissionSet{TPermission::SQLQuery, TPermission::Scan, TPermission::Finalise}},
        {"hundreds of groups", Station("frank", "CORP.EXAMPLE.COM", "", many), 0,
         kStationBasePermissions.United({TPermission::Administration})},
    };
    for (Case& c : cases) {
        const TResolution r =
            ResolvePermissions(*module, c.identity, TSecretText(), TResolutionOptions{kRounds});
        EXPECT_TRUE(r.errors.isEmpty()) << c.name << ": " << S(r.errors.join(QLatin1Char('\n')));
        // Only carol and dave have user rows, so only their cases may resolve a row id.
        const bool hasUserRow =
            c.identity.userName == QLatin1String("carol") || c.identity.userName == QLatin1String("dave");
        EXPECT_EQ(r.userId > 0, hasUserRow) << c.name;
        // Both the bits and the text are compared, so a failure shows the permission names as
        // well.
        EXPECT_EQ(c.identity.permissions.Bits(), c.permissions.Bits()) << c.name;
        EXPECT_EQ(S(PermissionSetText(c.identity.permissions)), S(PermissionSetText(c.permissions)))
            << c.name;
    }
    // Administration among the bits makes the long text "All Functions".
    TUserCredentials admin = Station("alice", "CORP.EXAMPLE.COM", "CORP", {QStringLiteral("pv-admins")});
    ResolvePermissions(*module, admin, TSecretText(), TResolutionOptions{kRounds});
    EXPECT_EQ(S(PermissionSetText(admin.permissions)), "All Functions");
}

// With the group table dropped, an internal login that would otherwise match reports one error
// with the permissions prefix and keeps the administrator base and userId -1. A station identity
// reports one error with the general prefix and keeps the station base. Once the users table is
// dropped too, the internal login reports the general prefix first.
TEST_P(UserPermissionsTest, DatabaseErrorsAreReportedAndLeaveTheBase) {
    const int id =
        AddRow(0, QVariant(), QStringLiteral("amy"), {7}, MakePasswordDigest(Secret("pw"), kRounds));
    Exec(QStringLiteral("drop table PagevaneUsersAndDomainGroups"));

    TUserCredentials internal = Internal("amy");
    TResolution r = Resolve(internal, "pw");
    EXPECT_LT(r.userId, 0);
    EXPECT_EQ(internal.userId, -1);
    EXPECT_EQ(internal.permissions, kAdministratorBasePermissions);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("Database ERROR searching for user permissions: ")))
        << S(r.errors[0]);

    TUserCredentials station = Station("zed", "CORP", "", {QStringLiteral("scanners")});
    r = ResolvePermissions(*module, station, TSecretText(), TResolutionOptions{kRounds});
    EXPECT_LT(r.userId, 0);
    EXPECT_EQ(station.permissions, kStationBasePermissions);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("PageVane Database ERROR: "))) << S(r.errors[0]);

    Exec(QStringLiteral("drop table PageVaneUsersAndDomains"));
    TUserCredentials lost = Internal("amy");
    r = Resolve(lost, "pw");
    EXPECT_LT(r.userId, 0);
    ASSERT_FALSE(r.errors.isEmpty());
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("PageVane Database ERROR: "))) << S(r.errors[0]);
    (void)id;
}

// Runs each test once on SQLite and once on PostgreSQL.
PV_INSTANTIATE_ON_BOTH_DATABASES(UserPermissionsTest);

} // namespace
