// The domain groups of the "Select Domain Groups" dialog: which NSS groups are offered, the
// domain taken from them, and the dialog's selection; the real NSS calls under nss_wrapper.

#include "DomainGroups.h"
#include "TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Converts a QString to std::string for readable GoogleTest output.
std::string S(const QString& s) {
    return s.toStdString();
}

// Builds a fake GroupSource. listGroups gives each listed name with gid 1000, or the error text
// when fail is set, and counts calls if a counter is given. ownGroups always returns own. The
// lambdas capture by value, so the vectors outlive this call.
pv::GroupSource Source(std::vector<std::string> listed, std::vector<std::string> own, bool fail = false,
                       int* calls = nullptr) {
    pv::GroupSource source;
    source.listGroups = [=]() {
        if (calls) ++*calls;
        pv::TLookup<std::vector<pv::TGroup>> r;
        if (fail) {
            r.error = "Connection refused";
            return r;
        }
        std::vector<pv::TGroup> groups;
        for (const std::string& name : listed)
            groups.push_back({name, 1000});
        r.value = groups;
        return r;
    };
    source.ownGroups = [=]() {
        pv::TLookup<std::vector<std::string>> r;
        r.value = own;
        return r;
    };
    return source;
}

TEST(DomainGroupsTest, OnlyDomainGroupsOnceEachSorted) {
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::vector<std::string> own;
        QStringList entries;
        const char* domain;
    };
    // Only "DOMAIN\name" and "name@domain" forms are kept. Plain names, "\x" and "y@" (empty
    // domain part) are dropped. Listed and own groups merge, each once and sorted. Trailing
    // ".local" is dropped from the domain, but ".com" stays: "corp.example.local" gives
    // "CORP.EXAMPLE".
    const Case cases[] = {
        {"winbind",
         {"CORP\\lab staff", "users", "CORP\\Domain Users"},
         {"me", "CORP\\lab staff"},
         {QStringLiteral("CORP\\Domain Users"), QStringLiteral("CORP\\lab staff")},
         "CORP"},
        {"winbind .local", {"corp.local\\Pathology"}, {}, {QStringLiteral("corp.local\\Pathology")}, "CORP"},
        {"sssd",
         {"lab@corp.example.local", "sudo"},
         {"doctors@corp.example.local"},
         {QStringLiteral("doctors@corp.example.local"), QStringLiteral("lab@corp.example.local")},
         "CORP.EXAMPLE"},
        {"sssd without enumeration",
         {},
         {"me", "lab@corp.example.com"},
         {QStringLiteral("lab@corp.example.com")},
         "CORP.EXAMPLE.COM"},
        {"local only", {"users", "adm", "\\x", "y@"}, {"me"}, {}, ""},
    };
    for (const Case& c : cases) {
        const QStringList entries = pv::LoadDomainGroups(Source(c.listed, c.own));
        EXPECT_EQ(entries, c.entries) << c.name << ": " << S(entries.join(QLatin1Char('|')));
        EXPECT_EQ(S(pv::DomainOfGroups(entries)), c.domain) << c.name;
    }
}

TEST(DomainGroupsTest, NssFailureIsOneErrorEntry) {
    // A failing listing gives a single error entry in place of groups, and no domain.
    const QStringList entries = pv::LoadDomainGroups(Source({}, {}, true));
    EXPECT_EQ(entries, QStringList{QStringLiteral("ERROR: unable to load DOMAIN GROUPS")});
    EXPECT_EQ(S(pv::DomainOfGroups(entries)), "");
}

TEST(DomainGroupSelectionTest, OkBuildsTheResultCancelKeepsItAndTheListIsFilledOnce) {
    pv::DomainGroupSelection selection;
    selection.Fill({QStringLiteral("CORP\\a"), QStringLiteral("CORP\\b"), QStringLiteral("CORP\\c")});
    selection.SetChecked(0, true);
    selection.SetChecked(2, true);
    selection.Accept();
    // Result joins the accepted entries, each followed by ";".
    EXPECT_EQ(S(selection.Result()), "CORP\\a;CORP\\c;");
    selection.SetChecked(1, true);
    // Reject keeps the last accepted result and also undoes the unsaved tick at index 1.
    selection.Reject();
    EXPECT_EQ(S(selection.Result()), "CORP\\a;CORP\\c;");
    EXPECT_EQ(selection.Checked(), (std::vector<bool>{true, false, true}));
    selection.Fill({QStringLiteral("OTHER\\x")});
    EXPECT_EQ(selection.Entries().size(), 3) << "a second fill changes nothing";
}

// The real NSS calls, answered by nss_wrapper from test files.
TEST(DomainGroupsNssTest, ListedAndOwnGroupsThroughNss) {
    pvtest::TempDir dir;
    const QString uid = QString::number(getuid());
    // The current uid is mapped to "tester" with primary gid 5000. So "CORP\Domain Users" becomes
    // an own group through the primary gid, even though it lists no members.
    const QString passwd = dir.write(
        QStringLiteral("passwd"), QStringLiteral("tester:x:%1:5000:Tester:/tmp:/bin/sh\n").arg(uid).toUtf8());
    const QString group = dir.write(QStringLiteral("group"), "CORP\\lab staff:x:5001:tester\n"
                                                             "CORP\\Domain Users:x:5000:\n"
                                                             "users:x:100:tester\n"
                                                             "pathology@corp.example.local:x:5002:\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PV_NSS_WRAPPER_LIB));
    env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), passwd);
    env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), group);
    // These settings let the preloaded wrapper run in sanitizer builds and without deep binding.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    env.insert(QStringLiteral("NSS_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PV_GROUPS_HELPER), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // "users" is dropped, both name forms are kept and sorted, and the domain comes from the
    // backslash entries.
    EXPECT_EQ(S(out), "entry=CORP\\Domain Users\nentry=CORP\\lab staff\nentry=pathology@corp.example.local\n"
                      "domain=CORP\n");
}

} // namespace
