/*
 * Keeps the users table and its group-code table on one shared query component,
 * module.userPermissionQuery. Each step sets its SQL, clears and binds parameters, then opens or
 * executes and closes the query, so no two of these functions may use it at once.
 * EnsureUsersTables and InsertDefaultUsers prepare the table at start-up. ListUsers and
 * SetUserPassword read and change rows. ResolvePermissions finds an identity's row, checks an
 * internal user's password, reads the row's group codes and, for a domain identity, adds the codes
 * of its groups' rows, turning database errors into message texts.
 */
#include "UserPermissions.h"

#include "SqlScript.h"

#include <QVariant>

#include <algorithm>
#include <array>
#include <map>

namespace pv {

namespace {

// One default user: its name, its description and the group codes stored for it as permission
// rows.
struct TDefaultUser {
    const char* userName;
    const char* description;
    std::initializer_list<int> groupCodes;
};

// Inserted in this order, each with an empty domain and an empty digest; the three lists give 4 +
// 5 + 8 = 17 group rows in all.
const std::array<TDefaultUser, 3> kDefaultUsers{{
    {"DefaultScanner", "Default Scanning User", {0, 1, 2, 3}},
    {"DefaultImageManager", "Default Image Manager", {0, 1, 2, 3, 6}},
    {"DefaultAdmin", "Default Admin User", {0, 1, 2, 3, 4, 5, 6, 7}},
}};

// Group names are bound in batches, well below the parameter limit of either database.
constexpr int kGroupBatch = 200;

// Converts kInternalDomain once, on the first call, and hands back that same object to every later
// caller.
const QString& InternalDomain() {
    static const QString text = QString::fromLatin1(kInternalDomain);
    return text;
}

// An internal user row: a user whose domain is missing, empty or the pseudo-domain.
const QString kInternalUserCondition =
    QStringLiteral("Type = 0 and UserName = :QUserName and (DomainName is null or DomainName = '' or "
                   "DomainName = :QDomainName)");

// Makes the open transaction hold the write lock of the users table, so that the check that
// follows and the inserts it decides on see no other writer in between.
void LockUsersTable(TImageDataModule& module) {
    // In PostgreSQL, share row exclusive mode conflicts with itself, so a second program's lock
    // waits until the first transaction ends.
    TModuleQuery& q = module.userPermissionQuery;
    if (module.Dialect()->Kind() == DatabaseKind::PostgreSQL)
        q.SetSQL(QStringLiteral("lock table PageVaneUsersAndDomains in share row exclusive mode"));
    else
        // SQLite takes the database's write lock at the first statement that writes, even one
        // that changes no row; it waits for another writer up to the busy timeout.
        q.SetSQL(QStringLiteral("update PageVaneUsersAndDomains set Type = Type where 1 = 0"));
    // The statement has no parameters; clearing drops any left bound by the query's previous
    // statement.
    q.ClearParams();
    q.ExecSQL();
}

// Counts every row, users and groups alike. EnsureUsersTables treats a TDatabaseError raised here
// as a sign that the table is missing.
int CountUsers(TModuleQuery& q) {
    q.SetSQL(QStringLiteral("select count(*) as UserCount from PageVaneUsersAndDomains"));
    q.ClearParams();
    q.Open();
    // An empty result set counts as 0 users.
    const int count = q.Eof() ? 0 : q.FieldByName(QStringLiteral("UserCount")).toInt();
    q.Close();
    return count;
}

// An id with no group rows gives an empty set.
TPermissionSet UserGroupCodes(TModuleQuery& q, int userId) {
    q.SetSQL(
        QStringLiteral("select GroupCode from PagevaneUsersAndDomainGroups where intUserId = :QintUserID"));
    q.ClearParams();
    q.SetParam(QStringLiteral("QintUserID"), userId);
    q.Open();
    TPermissionSet set;
    for (; !q.Eof(); q.Next())
        set.AddCode(q.FieldByName(QStringLiteral("GroupCode")).toInt());
    q.Close();
    return set;
}

// Keeps found false and userId -1 when no row matched, which callers use as "no user".
struct TUserLookup {
    bool found = false;
    int userId = -1;
    QString passwordHash;
};

// Picks the SQL by the kind of identity: internal (empty, null or internal domain), domain with an
// alternate domain (either one matches), or a plain domain. Ordering by intUserID means that, of
// duplicate names, the lowest id wins. With ids 7 and 3 both matching, only row 3 is read.
TUserLookup FindUserRow(TModuleQuery& q, const TUserCredentials& identity) {
    q.ClearParams();
    q.SetParam(QStringLiteral("QUserName"), identity.userName);
    if (identity.IsInternal()) {
        q.SetSQL(QStringLiteral("select intUserID, PasswordHash from PagevaneUsersAndDomains where ") +
                 kInternalUserCondition + QStringLiteral(" order by intUserID"));
        q.SetParam(QStringLiteral("QDomainName"), InternalDomain());
    } else if (!identity.alternateDomain.isEmpty()) {
        q.SetSQL(
            QStringLiteral("select intUserID, PasswordHash from PagevaneUsersAndDomains where Type = 0 and"
                           " UserName = :QUserName and (DomainName = :QDomainName or"
                           " DomainName = :QSamlDomain) order by intUserID"));
        q.SetParam(QStringLiteral("QDomainName"), identity.domain);
        q.SetParam(QStringLiteral("QSamlDomain"), identity.alternateDomain);
    } else {
        q.SetSQL(
            QStringLiteral("select intUserID, PasswordHash from PagevaneUsersAndDomains where Type = 0 and"
                           " UserName = :QUserName and DomainName = :QDomainName order by intUserID"));
        q.SetParam(QStringLiteral("QDomainName"), identity.domain);
    }
    q.Open();
    TUserLookup row;
    // Only the first row is read; later duplicates are ignored.
    if (!q.Eof()) {
        row.found = true;
        row.userId = q.FieldByName(QStringLiteral("intUserID")).toInt();
        row.passwordHash = q.FieldByName(QStringLiteral("PasswordHash")).toString();
    }
    q.Close();
    return row;
}

// Replaces the digest of a row that still holds `oldDigest` (a login elsewhere may have
// replaced it already; then nothing changes).
void UpgradeDigest(TModuleQuery& q, int userId, const QString& oldDigest, const TSecretText& password,
                   int rounds) {
    // The new digest is computed before the update so that the row is touched by a single
    // statement.
    const QString digest = MakePasswordDigest(password, rounds);
    // Matching on the old digest makes this compare-and-set. If another login has already replaced
    // the digest, no row matches and nothing changes.
    q.SetSQL(QStringLiteral("update PagevaneUsersAndDomains set PasswordHash = :QNew"
                            " where intUserID = :QintUserID and PasswordHash = :QOld"));
    q.ClearParams();
    q.SetParam(QStringLiteral("QNew"), digest);
    q.SetParam(QStringLiteral("QintUserID"), userId);
    q.SetParam(QStringLiteral("QOld"), oldDigest);
    q.ExecSQL();
}

// The permissions of the group rows named by the identity's groups in its domain.
TPermissionSet GroupPermissions(TModuleQuery& q, const TUserCredentials& identity, TPermissionSet set) {
    const QStringList& groups = identity.groups;
    for (qsizetype start = 0; start < groups.size(); start += kGroupBatch) {
        const qsizetype end = std::min<qsizetype>(groups.size(), start + kGroupBatch);
        QStringList placeholders;
        for (qsizetype i = start; i < end; ++i)
            placeholders << QStringLiteral(":QGroup%1").arg(i - start);
        QString sql = QStringLiteral("select g.GroupCode from PageVaneUsersAndDomains u"
                                     " join PagevaneUsersAndDomainGroups g on g.intUserId = u.intUserID"
                                     " where u.Type = 1 and ");
        // Uses the same domain rule as FindUserRow: the alternate domain widens the match only
        // when it is set.
        sql += identity.alternateDomain.isEmpty()
                   ? QStringLiteral("u.DomainName = :QDomainName")
                   : QStringLiteral("(u.DomainName = :QDomainName or u.DomainName = :QSamlDomain)");
        sql += QStringLiteral(" and u.UserName in (") + placeholders.join(QStringLiteral(", ")) +
               QLatin1Char(')');
        q.SetSQL(sql);
        // ClearParams follows SetSQL so that no name from a larger earlier batch stays bound.
        q.ClearParams();
        q.SetParam(QStringLiteral("QDomainName"), identity.domain);
        if (!identity.alternateDomain.isEmpty())
            q.SetParam(QStringLiteral("QSamlDomain"), identity.alternateDomain);
        for (qsizetype i = start; i < end; ++i)
            q.SetParam(QStringLiteral("QGroup%1").arg(i - start), groups[i]);
        q.Open();
        for (; !q.Eof(); q.Next())
            set.AddCode(q.FieldByName(QStringLiteral("GroupCode")).toInt());
        q.Close();
        if (set.IsFull() || set.Has(TPermission::Administration)) break;
    }
    return set;
}

} // namespace

// Uses a count as the probe for the table. Any TDatabaseError from it leads to the creation
// scripts, and a second count then lets its own error reach the caller. A failed connection throws
// before the probe runs.
void EnsureUsersTables(TImageDataModule& module) {
    if (!module.EnsureConnected()) throw TDatabaseError(module.LastDatabaseError());
    TModuleQuery& q = module.userPermissionQuery;
    try {
        CountUsers(q);
        return;
    } catch (const TDatabaseError&) {
        // The list cannot be read: create what is missing, then read again.
    }
    QSqlDatabase db = module.Connection();
    // The creation scripts run on the module's connection itself, not through the shared query.
    const ScriptResult created = RunCreationScripts(db);
    if (!created.ok)
        throw TDatabaseError(QStringLiteral("The users tables cannot be created: ") + created.error);
    // The result is discarded; this call only has to succeed.
    CountUsers(q);
}

bool InsertDefaultUsers(TImageDataModule& module) {
    TModuleQuery& q = module.userPermissionQuery;
    if (!module.EnsureConnected()) throw TDatabaseError(module.LastDatabaseError());
    // A cheap look first: most starts find users and need no lock.
    if (CountUsers(q) > 0) return false;
    TModuleTransaction transaction(module);
    // Locking before the second count makes the check and the inserts atomic against another
    // program starting at the same time.
    LockUsersTable(module);
    // Another program filled the table between the first look and the lock.
    if (CountUsers(q) > 0) return false;
    for (const TDefaultUser& user : kDefaultUsers) {
        q.SetSQL(
            QStringLiteral("insert into PageVaneUsersAndDomains (Type, DomainName, UserName, Description,"
                           " PasswordHash) values (0, :QDomainName, :QUserName, :QDescription,"
                           " :QPasswordHash)") +
            module.Dialect()->Returning(QStringLiteral("intUserID")));
        q.ClearParams();
        // An empty domain makes the row internal under kInternalUserCondition. The empty digest
        // leaves the user without a password.
        q.SetParam(QStringLiteral("QDomainName"), QString(QLatin1String("")));
        q.SetParam(QStringLiteral("QUserName"), QString::fromLatin1(user.userName));
        q.SetParam(QStringLiteral("QDescription"), QString::fromLatin1(user.description));
        q.SetParam(QStringLiteral("QPasswordHash"), QString(QLatin1String("")));
        const qlonglong id = q.ExecReturningKey();
        for (const int code : user.groupCodes) {
            q.SetSQL(QStringLiteral("insert into PagevaneUsersAndDomainGroups (intUserId, GroupCode)"
                                    " values (:QintUserId, :QGroupCode)"));
            q.ClearParams();
            q.SetParam(QStringLiteral("QintUserId"), id);
            q.SetParam(QStringLiteral("QGroupCode"), code);
            q.ExecSQL();
        }
    }
    // Commits only after all three users and their 17 group rows are in.
    transaction.Commit();
    return true;
}

// Uses two queries: first every group row, gathered into a map by user id, then the user rows in
// id order, each paired with its set.
std::vector<TUserRow> ListUsers(TImageDataModule& module) {
    TModuleQuery& q = module.userPermissionQuery;
    std::map<int, TPermissionSet> permissions;
    q.SetSQL(QStringLiteral("select intUserId, GroupCode from PagevaneUsersAndDomainGroups"));
    q.ClearParams();
    q.Open();
    for (; !q.Eof(); q.Next())
        permissions[q.FieldByName(QStringLiteral("intUserId")).toInt()].AddCode(
            q.FieldByName(QStringLiteral("GroupCode")).toInt());
    q.Close();

    std::vector<TUserRow> rows;
    // No ClearParams is needed: the previous statement bound nothing and this one binds nothing.
    q.SetSQL(QStringLiteral("select intUserID, Type, DomainName, UserName, Description, PasswordHash"
                            " from PagevaneUsersAndDomains order by intUserID"));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TUserRow row;
        row.userId = q.FieldByName(QStringLiteral("intUserID")).toInt();
        row.type = q.FieldByName(QStringLiteral("Type")).toInt();
        row.domainName = q.FieldByName(QStringLiteral("DomainName")).toString();
        row.userName = q.FieldByName(QStringLiteral("UserName")).toString();
        row.description = q.FieldByName(QStringLiteral("Description")).toString();
        const TDigestScheme scheme =
            StoredDigestScheme(q.FieldByName(QStringLiteral("PasswordHash")).toString());
        // Only a digest recognised as legacy or PBKDF2 counts as set; an empty or unrecognised
        // text does not.
        row.passwordSet = scheme == TDigestScheme::Legacy || scheme == TDigestScheme::Pbkdf2;
        // operator[] yields an empty set for an id that has no group rows.
        row.permissions = permissions[row.userId];
        rows.push_back(row);
    }
    q.Close();
    return rows;
}

// Normalises the name before the lookup, so "  Admin " is searched as "admin". Then it updates by
// id and reports success only when exactly one row changed.
bool SetUserPassword(TImageDataModule& module, const QString& userName, const QString& digest) {
    TModuleQuery& q = module.userPermissionQuery;
    q.SetSQL(QStringLiteral("select intUserID from PagevaneUsersAndDomains where ") + kInternalUserCondition +
             QStringLiteral(" order by intUserID"));
    q.ClearParams();
    q.SetParam(QStringLiteral("QUserName"), userName.trimmed().toLower());
    q.SetParam(QStringLiteral("QDomainName"), InternalDomain());
    q.Open();
    if (q.Eof()) {
        q.Close();
        return false;
    }
    // The row a login finds: the first internal row of that name.
    const int userId = q.FieldByName(QStringLiteral("intUserID")).toInt();
    q.Close();
    q.SetSQL(QStringLiteral("update PagevaneUsersAndDomains set PasswordHash = :QPasswordHash"
                            " where intUserID = :QintUserID"));
    q.ClearParams();
    q.SetParam(QStringLiteral("QPasswordHash"), digest);
    q.SetParam(QStringLiteral("QintUserID"), userId);
    q.ExecSQL();
    // A row deleted between the select and the update gives 0 rows and false.
    return q.RowsAffected() == 1;
}

TResolution ResolvePermissions(TImageDataModule& module, TUserCredentials& identity,
                               const TSecretText& typedPassword, const TResolutionOptions& options) {
    // Resetting permissions and userId first means any failure below leaves just the base
    // permissions and -1.
    TResolution resolution;
    TModuleQuery& q = module.userPermissionQuery;
    const bool internal = identity.IsInternal();
    identity.permissions = identity.basePermissions;
    identity.userId = -1;

    TUserLookup row;
    try {
        row = FindUserRow(q, identity);
    } catch (const TDatabaseError& e) {
        resolution.errors << QStringLiteral("PageVane Database ERROR: ") + e.Text();
        row = {};
    }

    bool accepted = false;
    // Only internal identities are checked against a password here; a domain identity is accepted
    // just because its row exists.
    if (internal) {
        // Unknown users, empty digests and wrong passwords all cost one PBKDF2 check.
        const TPasswordCheck check =
            row.found ? CheckPassword(row.passwordHash, typedPassword, options.pbkdf2Rounds)
                      : TPasswordCheck{};
        // An unknown user still spends one password check's time, so a missing name answers no
        // faster than a wrong password.
        if (!row.found) SpendPasswordCheckTime(typedPassword, options.pbkdf2Rounds);
        accepted = check.matches;
        if (accepted && check.needsUpgrade) {
            try {
                // The stored digest passed in is the one just checked, so the upgrade only happens
                // if no other login has already changed it.
                UpgradeDigest(q, row.userId, row.passwordHash, typedPassword, options.pbkdf2Rounds);
            } catch (const TDatabaseError& e) {
                // The login stands; the old digest is replaced at a later login.
                resolution.errors << QStringLiteral("PageVane Database ERROR: ") + e.Text();
            }
        }
    } else {
        accepted = row.found;
    }

    if (accepted) {
        try {
            // The row's own codes replace the base permissions rather than adding to them.
            identity.permissions = UserGroupCodes(q, row.userId);
            identity.userId = row.userId;
        } catch (const TDatabaseError& e) {
            resolution.errors << QStringLiteral("Database ERROR searching for user permissions: ") + e.Text();
            identity.permissions = identity.basePermissions;
            // When the codes cannot be read, the login is refused and the base permissions are
            // restored.
            accepted = false;
        }
    }

    // Group rows are consulted only for domain identities that carry groups, and only while the
    // set is neither full nor holding Administration.
    if (!internal && !identity.groups.isEmpty() && !identity.permissions.IsFull() &&
        !identity.permissions.Has(TPermission::Administration)) {
        try {
            identity.permissions = GroupPermissions(q, identity, identity.permissions);
        } catch (const TDatabaseError& e) {
            resolution.errors << QStringLiteral("PageVane Database ERROR: ") + e.Text();
        }
    }
    // The returned id is -1 whenever the row was not accepted, even if group permissions were
    // added.
    resolution.userId = accepted ? identity.userId : -1;
    return resolution;
}

} // namespace pv
