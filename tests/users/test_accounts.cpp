// Accounts, groups and logons of the operating system and the domain, through nss_wrapper
// and pam_wrapper with pam_matrix: the helper program runs with passwd, group and PAM files
// made here, never with the machine's own accounts.
#include "TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

namespace {

// Accounts as sssd ("user@dns.name"), winbind ("DOMAIN\user") and local files name them.
const char kPasswd[] = "root:x:0:0:root:/root:/bin/sh\n"
                       "alice@corp.example.com:x:1001:1001::/home/alice:/bin/sh\n"
                       "CORP\\bob:x:1002:1002::/home/bob:/bin/sh\n"
                       "carol:x:1003:1003::/home/carol:/bin/sh\n"
                       "dave:x:1004:1004::/home/dave:/bin/sh\n"
                       "erin:x:1005:1005::/home/erin:/bin/sh\n"
                       "frank:x:1006:1006::/home/frank:/bin/sh\n";

// Builds the group file: twelve fixed groups followed by 300 groups erin-0 to erin-299 with gids
// 5000 to 5299, so the file has 12 + 300 lines, the count that GroupEnumerationListsEveryGroup
// expects. For example, i = 299 writes "erin-299:x:5299:erin".
QByteArray GroupFile() {
    QByteArray g = "root:x:0:\n"
                   "domain users@corp.example.com:x:1001:\n"
                   "pv-admins@corp.example.com:x:2001:alice@corp.example.com\n"
                   "auditors@other.example.org:x:2002:alice@corp.example.com\n"
                   "CORP\\domain users:x:1002:\n"
                   "CORP\\scanners:x:2003:CORP\\bob\n"
                   "carol:x:1003:\n"
                   "sudo:x:27:carol\n"
                   "dave:x:1004:\n"
                   "lab:x:3000:dave,carol\n"
                   "erin:x:1005:\n"
                   "frank:x:1006:\n";
    // erin belongs to hundreds of groups: more than the first guess of every buffer.
    for (int i = 0; i < 300; ++i)
        g += QByteArray("erin-") + QByteArray::number(i) + ":x:" + QByteArray::number(5000 + i) + ":erin\n";
    return g;
}

// Each test gets its own temporary directory holding the passwd, group and PAM files. RunHelper
// starts a fresh helper process that reads these files when it runs, so a test can overwrite one
// after SetUp and the next run sees the new content.
class AccountsTest : public ::testing::Test {
protected:
    // The PAM service file is named pagevane. Alice's and dave's passdb lines name that service,
    // while bob's names otherservice, which gives the account-refused case in Logons.
    void SetUp() override {
        passwd_ = dir_.write(QStringLiteral("passwd"), kPasswd);
        group_ = dir_.write(QStringLiteral("group"), GroupFile());
        // pam_matrix: user:password:service; bob may use another service only.
        const QString passdb =
            dir_.write(QStringLiteral("passdb"), "alice@corp.example.com:wonderland:pagevane\n"
                                                 "CORP\\bob:builder:otherservice\n"
                                                 "dave:d4ve:pagevane\n");
        // The same pam_matrix module and passdb serve both the auth line and the account line of
        // the service file.
        const QByteArray module = QByteArray(PV_PAM_MATRIX) + " passdb=" + passdb.toUtf8();
        dir_.write(QStringLiteral("pam.d/pagevane"),
                   "auth required " + module + "\naccount required " + module + "\n");
    }

    // exitCode stays -1 when the helper never starts. text holds standard output followed by
    // standard error. values holds each key=value line of that text.
    struct Output {
        int exitCode = -1;
        std::map<std::string, std::string> values;
        std::string text;
    };

    // Inherits the test's environment, preloads pam_wrapper and nss_wrapper, and points them at
    // this fixture's files. The hostname ws-lab1 is what local accounts report as the domain
    // WS-LAB1.
    Output RunHelper(const QStringList& args, const QByteArray& input = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PV_PAM_WRAPPER_LIB ":" PV_NSS_WRAPPER_LIB));
        env.insert(QStringLiteral("PAM_WRAPPER"), QStringLiteral("1"));
        env.insert(QStringLiteral("PAM_WRAPPER_SERVICE_DIR"), dir_.file(QStringLiteral("pam.d")));
        env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), passwd_);
        env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), group_);
        env.insert(QStringLiteral("NSS_WRAPPER_HOSTNAME"), QStringLiteral("ws-lab1"));
        // The sanitizer build: the wrappers come before the sanitizer runtime and must not
        // bind their symbols deeply.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
        env.insert(QStringLiteral("PAM_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
        env.insert(QStringLiteral("NSS_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PV_ACCOUNTS_HELPER), args);
        Output out;
        // A helper that fails to start returns exitCode -1, so callers' ASSERT_EQ(exitCode, 0)
        // fails instead of parsing nothing.
        if (!p.waitForStarted()) return out;
        p.write(input);
        // Closing the write channel gives the helper end of input after the password line, so its
        // readLine cannot wait for more.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        out.exitCode = p.exitCode();
        // Standard error is appended after standard output. As a result, the password check in
        // Logons covers both streams, and only standard output's first line starts the text.
        out.text = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
        for (const QString& line : QString::fromStdString(out.text).split(QLatin1Char('\n'))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // The line splits at the first '=', so values may contain '='. Lines without '=', or
            // starting with it, are skipped. A repeated key keeps its last value, for example the
            // last of several debug= lines.
            if (eq > 0) out.values[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
        }
        return out;
    }

    pvtest::TempDir dir_;
    QString passwd_;
    QString group_;
};

// Erin's expected groups are built at run time: her own group, then erin-0 through erin-299 in
// file order, then the built-in Users.
TEST_F(AccountsTest, Discovery) {
    std::string erinGroups = "erin";
    for (int i = 0; i < 300; ++i)
        erinGroups += "|erin-" + std::to_string(i);
    erinGroups += "|Users";
    struct Case {
        const char* name;
        const char* uid;
        const char* user;
        const char* domain;
        const char* alternate;
        std::string groups;
    } cases[] = {
        {"sssd account: DNS domain, its first label, own qualifiers dropped", "1001", "alice",
         "CORP.EXAMPLE.COM", "CORP", "domain users|pv-admins|auditors@other.example.org"},
        {"winbind account", "1002", "bob", "CORP", "", "domain users|scanners"},
        {"local member of sudo", "1003", "carol", "WS-LAB1", "", "carol|sudo|lab|Administrators"},
        {"local account, not an administrator", "1004", "dave", "WS-LAB1", "", "dave|lab|Users"},
        {"hundreds of groups", "1005", "erin", "WS-LAB1", "", erinGroups},
        {"root", "0", "root", "WS-LAB1", "", "root|Administrators"},
    };
    for (const Case& c : cases) {
        const Output out = RunHelper({QStringLiteral("discover"), QString::fromLatin1(c.uid)});
        ASSERT_EQ(out.exitCode, 0) << c.name << "\n" << out.text;
        // count is used here because at() would throw on a missing key, and any error= line means
        // the lookup did not fully succeed.
        EXPECT_EQ(out.values.count("error"), 0u) << c.name << "\n" << out.text;
        EXPECT_EQ(out.values.at("user"), c.user) << c.name;
        EXPECT_EQ(out.values.at("domain"), c.domain) << c.name;
        EXPECT_EQ(out.values.at("alternate"), c.alternate) << c.name;
        EXPECT_EQ(out.values.at("groups"), c.groups) << c.name;
    }
}

// Rewrites passwd and group so that the helper's own uid and gid resolve to gina. This works
// because RunHelper starts a new process that reads the files afresh.
TEST_F(AccountsTest, DiscoveryOfTheRunningAccount) {
    // The account running the helper, under a name of the test's choosing.
    const QByteArray me = "gina:x:" + QByteArray::number(getuid()) + ":" + QByteArray::number(getgid()) +
                          "::/home/gina:/bin/sh\n";
    dir_.write(QStringLiteral("passwd"), me);
    dir_.write(QStringLiteral("group"), "gina:x:" + QByteArray::number(getgid()) + ":\n");
    Output out = RunHelper({QStringLiteral("discover-current")});
    EXPECT_EQ(out.values["user"], "gina") << out.text;
    EXPECT_EQ(out.values["domain"], "WS-LAB1") << out.text;
    // This mirrors the root case in Discovery: uid 0 gets Administrators, and any other uid gets
    // Users.
    const std::string builtIn = getuid() == 0 ? "Administrators" : "Users";
    EXPECT_EQ(out.values["groups"], "gina|" + builtIn) << out.text;
    EXPECT_EQ(out.values.count("debug"), 0u) << out.text;
}

// Each case sends the password plus a newline on standard input. The helper strips the newline
// before the check.
TEST_F(AccountsTest, Logons) {
#ifdef PV_SANITIZED_BUILD
    // pam_wrapper (1.1.4) loads libpam with RTLD_DEEPBIND, which the address sanitizer refuses;
    // the logons are checked by the normal build.
    GTEST_SKIP() << "pam_wrapper cannot load libpam under the address sanitizer";
#endif
    struct Case {
        const char* name;
        const char* user;
        const char* domain;
        const char* password;
        const char* reason; // "none" when accepted
    } cases[] = {
        {"sssd account by its DNS domain", "alice", "CORP.EXAMPLE.COM", "wonderland", "none"},
        {"wrong password", "alice", "CORP.EXAMPLE.COM", "looking-glass", "wrong-password"},
        {"empty password", "alice", "CORP.EXAMPLE.COM", "", "wrong-password"},
        {"local account under the host's name", "dave", "WS-LAB1", "d4ve", "none"},
        {"local account without a domain", "dave", "", "d4ve", "none"},
        {"local name under a domain NSS does not know for it", "dave", "CORP", "d4ve", "unknown-account"},
        {"unknown user", "mallory", "CORP.EXAMPLE.COM", "wonderland", "unknown-account"},
        {"winbind account, wrong password", "bob", "CORP", "x", "wrong-password"},
        {"account refused: right password, not allowed this service", "bob", "CORP", "builder",
         "account-refused"},
    };
    for (const Case& c : cases) {
        Output out =
            RunHelper({QStringLiteral("logon"), QString::fromLatin1(c.user), QString::fromLatin1(c.domain)},
                      QByteArray(c.password) + "\n");
        ASSERT_EQ(out.exitCode, 0) << c.name << "\n" << out.text;
        const bool accepted = std::string(c.reason) == "none";
        // rfind with position 0 returns 0 only when the text begins with the word, so this checks
        // the helper's first printed line.
        EXPECT_EQ(out.text.rfind(accepted ? "accepted" : "refused", 0), 0u) << c.name << "\n" << out.text;
        EXPECT_EQ(out.values["reason"], c.reason) << c.name << "\n" << out.text;
        // The empty password is skipped because find("") returns 0 on any text and would always
        // fail this check.
        if (c.password[0]) {
            EXPECT_EQ(out.text.find(c.password), std::string::npos)
                << c.name << ": the password appears in the output";
        }
    }
}

// A null found means the group must not resolve. In that case only the error text is checked, not
// gid or name.
TEST_F(AccountsTest, SecurityGroups) {
    struct Case {
        const char* domain;
        const char* name;
        const char* found; // nullptr: not found
        const char* gid;
    } cases[] = {
        {"CORP.EXAMPLE.COM", "pv-admins", "pv-admins@corp.example.com", "2001"},
        {"CORP", "scanners", "CORP\\scanners", "2003"},
        {"CORP", "CORP\\scanners", "CORP\\scanners", "2003"},
        {"WS-LAB1", "lab", "lab", "3000"},
        {"", "lab", "lab", "3000"},
        {"CORP", "OTHER\\scanners", nullptr, nullptr},
        {"CORP", "nosuchgroup", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Output out = RunHelper(
            {QStringLiteral("security-group"), QString::fromLatin1(c.domain), QString::fromLatin1(c.name)});
        // The output includes cases where the name is already qualified ("CORP\\scanners") and
        // where the domain is empty. Both must map to the group as written in the group file.
        if (c.found) {
            EXPECT_EQ(out.values["name"], c.found) << c.name << "\n" << out.text;
            EXPECT_EQ(out.values["gid"], c.gid) << c.name;
        } else {
            // operator[] inserts an empty value when no error line came. find then returns npos,
            // so the expectation fails rather than crashes.
            EXPECT_NE(out.values["error"].find("is not known to this system"), std::string::npos)
                << c.name << "\n"
                << out.text;
        }
    }
}

TEST_F(AccountsTest, GroupEnumerationListsEveryGroup) {
    const Output out = RunHelper({QStringLiteral("list-groups")});
    ASSERT_EQ(out.exitCode, 0) << out.text;
    // SkipEmptyParts drops the empty piece after the final newline, so 312 lines means exactly one
    // line per group.
    const QStringList lines = QString::fromStdString(out.text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 12 + 300);
    EXPECT_TRUE(lines.contains(QStringLiteral("CORP\\scanners:2003")));
    EXPECT_TRUE(lines.contains(QStringLiteral("erin-299:5299")));
}

} // namespace
