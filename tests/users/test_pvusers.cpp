// pvusers on a database made by the creation scripts, on SQLite and PostgreSQL.
#include "DatabaseTestBase.h"

#include "PasswordDigest.h"
#include "UserPermissions.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace pv;
using namespace pvtest;

namespace {

// Runs the pvusers program against each test database and checks its listing, its password setting
// and its refusals. Pvusers starts the program with PAGEVANE_CONFIG_DIR set to the test database's
// configuration folder, writes the given input to its standard input, and collects the exit code
// and both outputs. The first listing inserts the default users and reports this on standard
// error. A password set this way is then checked through ResolvePermissions on the shared module.
class PvusersTest : public DatabaseTestBase {
protected:
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // exitCode stays -1 when the program cannot start; the wait allows up to 120 seconds.
    Run Pvusers(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PAGEVANE_CONFIG_DIR"), db->ConfigDir());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PV_PVUSERS), args);
        Run run;
        if (!p.waitForStarted()) return run;
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        run.exitCode = p.exitCode();
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }
};

TEST_P(PvusersTest, ListsTheDefaultUsersThenSetsAPassword) {
    const Run list = Pvusers({QStringLiteral("list")});
    ASSERT_EQ(list.exitCode, 0) << S(list.err);
    // Columns are separated by tabs; each default user shows PageVANE in the domain column and
    // "not set" for its password.
    EXPECT_EQ(S(list.out), "Id\tDomain\tName\tUser/Group\tPermissions\tPassword\n"
                           "1\tPageVANE\tDefaultScanner\tUser\tScan documents, Fix problems, Finalise media, "
                           "Query Database\tnot "
                           "set\n"
                           "2\tPageVANE\tDefaultImageManager\tUser\tScan documents, Fix problems, Finalise "
                           "media, Query Database, "
                           "Manage Images\tnot set\n"
                           "3\tPageVANE\tDefaultAdmin\tUser\tAll Functions\tnot set\n");
    EXPECT_TRUE(list.err.contains(QStringLiteral("inserted DefaultScanner"))) << S(list.err);

    // The line ending is stripped from the password read on standard input: the stored digest then
    // verifies against "Adm1n pass" without it.
    const Run set =
        Pvusers({QStringLiteral("set-password"), QStringLiteral("DefaultAdmin")}, "Adm1n pass\r\n");
    ASSERT_EQ(set.exitCode, 0) << S(set.err);
    // Standard error must not echo the typed password.
    EXPECT_FALSE(set.err.contains(QStringLiteral("Adm1n"))) << "the password was echoed";
    const QString stored =
        Scalar(QStringLiteral(
                   "select PasswordHash from PageVaneUsersAndDomains where UserName = 'DefaultAdmin'"))
            .toString();
    // New digests use 600000 rounds, which the digest tests require of the default.
    EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$600000$"))) << S(stored);

    TUserCredentials admin;
    admin.userName = QStringLiteral("defaultadmin");
    admin.domain = QStringLiteral("PAGEVANE");
    admin.basePermissions = kAdministratorBasePermissions;
    // Uses the default resolution options; the resolved row is DefaultAdmin's id 3, and resolution
    // also fills admin.permissions.
    EXPECT_EQ(ResolvePermissions(*module, admin, TSecretText(QStringLiteral("Adm1n pass"))).userId, 3);
    EXPECT_EQ(S(PermissionSetText(admin.permissions)), "All Functions");

    const Run again = Pvusers({QStringLiteral("list")});
    EXPECT_TRUE(again.out.endsWith(QStringLiteral("All Functions\tset\n"))) << S(again.out);
    // The second run finds the users already present and inserts nothing.
    EXPECT_FALSE(again.err.contains(QStringLiteral("inserted"))) << S(again.err);
}

// Each refused command must exit non-zero with its message, and afterwards no row may have a
// non-empty password hash. The case with no command prints the usage text.
TEST_P(PvusersTest, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        const char* message;
    } cases[] = {
        {"empty password",
         {QStringLiteral("set-password"), QStringLiteral("DefaultAdmin")},
         "\n",
         "The password cannot be empty"},
        {"no input",
         {QStringLiteral("set-password"), QStringLiteral("DefaultAdmin")},
         "",
         "No password was given"},
        {"unknown user",
         {QStringLiteral("set-password"), QStringLiteral("nobody")},
         "x\n",
         "there is no PageVANE user \"nobody\""},
        {"no command", {}, "", "Usage: pvusers"},
    };
    for (const Case& c : cases) {
        const Run run = Pvusers(c.args, c.input);
        EXPECT_NE(run.exitCode, 0) << c.name;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << c.name << ": " << S(run.err);
    }
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PageVaneUsersAndDomains where PasswordHash <> ''"))
                  .toInt(),
              0);
}

// Runs each test once on SQLite and once on PostgreSQL.
PV_INSTANTIATE_ON_BOTH_DATABASES(PvusersTest);

} // namespace
