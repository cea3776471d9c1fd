#pragma once
// The identities that carry permissions: the station identity (the account running the
// station) and the administrator identity (whoever logged in from the administration window).

#include "PermissionSet.h"

#include <QString>
#include <QStringList>

namespace pv {

// The pseudo-domain of the system's own users: shown as "PageVANE", compared as "PAGEVANE"
// without regard to case. An empty domain means the same.
inline constexpr char kInternalDomainShown[] = "PageVANE";
inline constexpr char kInternalDomain[] = "PAGEVANE";

// True for an empty domain or the pseudo-domain.
bool IsInternalDomain(const QString& domain);

struct TUserCredentials {
    int userId = -1;         // intUserID of the accepted user row; -1 when none
    QString userName;        // lower case
    QString domain;          // upper case; the primary domain
    QString alternateDomain; // a second spelling of the same domain (short name of a DNS domain), or ""
    TPermissionSet permissions;
    TPermissionSet basePermissions; // the set every resolution starts from
    QStringList groups;             // the identity's operating system / domain group names

    bool IsInternal() const { return IsInternalDomain(domain); }
    // User id -1, every text, list and set empty.
    void Clear();
    // The groups one per line, CR LF between lines.
    QString GroupsText() const;
};

struct TUserAndDomain {
    QString userName;
    QString domain;
};

// Splits "DOMAIN\user" at the first backslash: the domain upper-cased, the user lower-cased.
// Text without a backslash is all user, with an empty domain. Blanks around either part are
// dropped.
TUserAndDomain SplitUserAndDomain(const QString& text);

} // namespace pv
