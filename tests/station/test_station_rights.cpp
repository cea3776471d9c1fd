// The rights of the account running the station, settled when its window is shown, on a real
// database (SQLite and the PostgreSQL fixture): the current account's real groups first, then
// accounts and failures that this machine cannot give, through an injected account reader.
// The buttons follow the rights; the work is done on a worker thread.
#include "AliasProfileTable.h"
#include "DatabaseTestBase.h"
#include "StationCaption.h"
#include "StationRights.h"
#include "TempDir.h"
#include "UserPermissions.h"
#include "WindowShownRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

using pv::TPermission;
using pv::TPermissionSet;
using pvtest::S;

class StationRightsTest : public pvtest::DatabaseTestBase {
protected:
    // A row of PageVaneUsersAndDomains (type 0 user, 1 group) with its permission rows.
    void Row(int type, const QString& domain, const QString& name, TPermissionSet rights,
             const QString& hash = {}) {
        pv::TModuleQuery& q = module->AdminQuery;
        q.SetSQL(
            QStringLiteral("insert into PageVaneUsersAndDomains (Type, DomainName, UserName, Description,"
                           " PasswordHash) values (:QType, :QDomainName, :QUserName, 'test', :QHash)") +
            module->Dialect()->Returning(QStringLiteral("intUserID")));
        q.ClearParams();
        q.SetParam(QStringLiteral("QType"), type);
        q.SetParam(QStringLiteral("QDomainName"), domain);
        q.SetParam(QStringLiteral("QUserName"), name);
        q.SetParam(QStringLiteral("QHash"), hash);
        const qlonglong id = q.ExecReturningKey();
        for (int code = 0; code < pv::kPermissionCount; ++code)
            if (rights.HasCode(code))
                Exec("insert into PagevaneUsersAndDomainGroups (intUserId, GroupCode) values (:QId, :QCode)",
                     {{"QId", id}, {"QCode", code}});
    }
    void ClearRows() {
        Exec("delete from PagevaneUsersAndDomainGroups");
        Exec("delete from PageVaneUsersAndDomains");
    }
};

// The account that runs these tests, as the station finds it at start, and its rights with
// the rows each case stores for it or for one of its real groups.
TEST_P(StationRightsTest, TheRealAccountGetsTheRightsOfItsRowAndOfItsGroups) {
    const pv::TDomainInformation me = pv::RequestDomainInformation();
    ASSERT_TRUE(me.error.isEmpty()) << S(me.error);
    ASSERT_FALSE(me.groups.isEmpty());
    ASSERT_FALSE(me.domain.isEmpty());
    const QString firstGroup = me.groups.first();
    const QString lastGroup = me.groups.last(); // "Administrators" or "Users"

    struct Case {
        const char* name;
        std::function<void()> rows;
        TPermissionSet rights;
        bool scan, fixProblems;
    };
    const TPermissionSet base{TPermission::Scan, TPermission::Problems};
    const std::vector<Case> cases = {
        {"no rows: the station's own rights", [] {}, base, true, true},
        {"an own row replaces them",
         [&] { Row(0, me.domain, me.userName, TPermissionSet{TPermission::Problems}); },
         TPermissionSet{TPermission::Problems}, false, true},
        {"an own row without rights leaves none",
         [&] { Row(0, me.domain, me.userName, {}); },
         {},
         false,
         false},
        {"a group row adds to the station's rights",
         [&] { Row(1, me.domain, lastGroup, TPermissionSet{TPermission::Finalise}); },
         TPermissionSet{TPermission::Scan, TPermission::Problems, TPermission::Finalise}, true, true},
        {"group rows add to the own row",
         [&] {
             Row(0, me.domain, me.userName, TPermissionSet{TPermission::Problems});
             Row(1, me.domain, firstGroup, TPermissionSet{TPermission::Scan});
         },
         TPermissionSet{TPermission::Scan, TPermission::Problems}, true, true},
        {"a group of another domain counts nothing",
         [&] {
             Row(0, me.domain, me.userName, TPermissionSet{TPermission::SQLQuery});
             Row(1, "ELSEWHERE", firstGroup, TPermissionSet{TPermission::Scan});
         },
         TPermissionSet{TPermission::SQLQuery}, false, false},
    };
    for (const Case& c : cases) {
        ClearRows();
        c.rows();
        const pv::StationRights r =
            pv::ResolveStationRights(pv::StationIdentity(me), pv::DomainLookup{}, module.get());
        EXPECT_EQ(r.identity.permissions, c.rights) << c.name;
        EXPECT_TRUE(r.log.isEmpty()) << c.name << ": " << S(r.log.join(" | "));
        const pv::ButtonStates b = pv::StationButtonStates(r.identity.permissions, true, true, true);
        EXPECT_EQ(b.scan, c.scan) << c.name;
        EXPECT_EQ(b.scanMore, c.scan) << c.name;
        EXPECT_EQ(b.fixProblems, c.fixProblems) << c.name;
    }

    // A group row with "Administration" gives every function, without a row of its own.
    ClearRows();
    Row(1, me.domain, firstGroup, TPermissionSet{TPermission::Administration});
    const pv::StationRights admin =
        pv::ResolveStationRights(pv::StationIdentity(me), pv::DomainLookup{}, module.get());
    EXPECT_EQ(
        pv::StationCaption("T1", admin.identity.domain, admin.identity.userName, admin.identity.permissions),
        "PageVaneNG T1  USER:" + me.domain + "\\" + me.userName + " [All Functions]");
}

// Accounts this machine does not have, and failures, through an injected account reader.
TEST_P(StationRightsTest, InjectedAccountsAndFailures) {
    int lookups = 0;
    const auto reader = [&lookups](pv::TDomainInformation info) {
        return pv::DomainLookup([&lookups, info] {
            ++lookups;
            return info;
        });
    };

    // A domain account found without its groups at start: the groups are read again when the
    // window is shown, and a group row under the short spelling of the domain counts.
    pv::TDomainInformation alice;
    alice.userName = "alice";
    alice.domain = "CORP.EXAMPLE";
    alice.alternateDomain = "CORP";
    pv::TDomainInformation aliceWithGroups = alice;
    aliceWithGroups.groups = {"lab scanners", "o'brien's team"};
    Row(1, "CORP", "lab scanners", TPermissionSet{TPermission::Management});
    pv::StationRights r =
        pv::ResolveStationRights(pv::StationIdentity(alice), reader(aliceWithGroups), module.get());
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(r.identity.groups, aliceWithGroups.groups);
    EXPECT_EQ(r.identity.permissions,
              (TPermissionSet{TPermission::Scan, TPermission::Problems, TPermission::Management}));
    EXPECT_TRUE(r.log.isEmpty()) << S(r.log.join(" | "));

    // Groups already known are not read again.
    r = pv::ResolveStationRights(pv::StationIdentity(aliceWithGroups), reader(alice), module.get());
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(r.identity.groups, aliceWithGroups.groups);

    // The account cannot be read again: F21 and the reason are logged, and the identity keeps
    // what was known and the station's own rights.
    pv::TDomainInformation failed = alice;
    failed.error = "Could not get group list, error code:5\r\nInput/output error";
    r = pv::ResolveStationRights(pv::StationIdentity(alice), reader(failed), module.get());
    ASSERT_GE(r.log.size(), 2);
    EXPECT_EQ(r.log[0], "F21.Failed to Get User Domain Groups");
    EXPECT_EQ(r.log[1], failed.error);
    EXPECT_EQ(r.identity.userName, "alice");
    EXPECT_EQ(r.identity.permissions, (TPermissionSet{TPermission::Scan, TPermission::Problems}));

    // An account that reads as one of the system's own password users (no host name, or a
    // host called "pagevane") is never granted that user's rows: the default administrator
    // has no password yet, and the station identity types none.
    ClearRows();
    ASSERT_TRUE(pv::InsertDefaultUsers(*module));
    for (const char* domain : {"", "PAGEVANE"}) {
        pv::TDomainInformation local;
        local.userName = "defaultadmin";
        local.domain = domain;
        local.groups = {"Users"};
        r = pv::ResolveStationRights(pv::StationIdentity(local), pv::DomainLookup{}, module.get());
        EXPECT_EQ(r.identity.permissions, (TPermissionSet{TPermission::Scan, TPermission::Problems}))
            << domain;
        EXPECT_EQ(r.identity.userId, -1) << domain;
        EXPECT_EQ(r.log, QStringList{pv::kNoDomainForRights}) << domain;
    }

    // No database: the station's own rights, and why.
    pvtest::TempDir nowhere;
    pv::TImageDataModule down(pv::ModuleFolders{[&nowhere] { return nowhere.folder(); }, nowhere.folder()});
    r = pv::ResolveStationRights(pv::StationIdentity(aliceWithGroups), pv::DomainLookup{}, &down);
    EXPECT_EQ(r.identity.permissions, (TPermissionSet{TPermission::Scan, TPermission::Problems}));
    ASSERT_EQ(r.log.size(), 1);
    EXPECT_TRUE(r.log[0].startsWith("PageVane Database ERROR: ")) << S(r.log[0]);
}

// The runner reads the account and the alias profiles on its own thread and reports once.
TEST_P(StationRightsTest, TheRunnerWorksOffTheCallersThread) {
    Exec("insert into AliasProfiles (ProfileName, PromptForAlias, Description, FriendlyName)"
         " values ('Medicare', 1, '', 'Medicare card')");
    pv::TDomainInformation bob;
    bob.userName = "bob";
    bob.domain = "LABHOST";
    bob.groups = {"Users"};
    Row(0, "LABHOST", "bob", TPermissionSet{TPermission::Problems});
    pv::setupinformation setup;
    setup.aliasEntities = true;

    pv::WindowShownRunner runner(pv::ModuleFolders{[this] { return db->ConfigDir(); }, db->ProgramDir()});
    QThread* lookedUpOn = nullptr;
    std::optional<pv::WindowShownResult> result;
    QObject receiver;
    QObject::connect(&runner, &pv::WindowShownRunner::Done, &receiver,
                     [&](const pv::WindowShownResult& r) { result = r; });
    pv::TDomainInformation noGroups = bob;
    noGroups.groups.clear();
    runner.Request(
        pv::StationIdentity(noGroups),
        [&] {
            lookedUpOn = QThread::currentThread();
            return bob;
        },
        std::make_shared<const pv::setupinformation>(setup));
    const QDeadlineTimer deadline(60000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(lookedUpOn, nullptr);
    EXPECT_NE(lookedUpOn, QThread::currentThread());
    EXPECT_EQ(result->rights.identity.permissions, TPermissionSet{TPermission::Problems});
    ASSERT_EQ(result->aliasTable.size(), 2);
    EXPECT_TRUE(result->aliasTable[1].contains("\"Medicare\"")) << S(result->aliasTable[1]);
}

PV_INSTANTIATE_ON_BOTH_DATABASES(StationRightsTest);

} // namespace
