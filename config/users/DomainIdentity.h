#pragma once
// The identity of an operating system account as the system sees it: user, domain, the second
// spelling of the domain and the group names that permission rows are granted to.
//
// How accounts map onto domains:
// - "user@dns.name" (sssd) is a domain account: the user lower-cased, the domain "DNS.NAME",
//   the alternate domain its first label ("DNS"); "DOMAIN\user" (winbind) gives the domain
//   "DOMAIN" and no alternate. Its groups are its NSS groups, a qualifier naming the same
//   domain dropped ("staff@dns.name" and "DOMAIN\staff" read "staff").
// - A plain name is a local account: the domain is the host name upper-cased, the groups its
//   NSS groups plus "Administrators" (uid 0 or a member of "sudo") or "Users".

#include "NssAccounts.h"
#include "UserCredentials.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pv {

// What the station keeps about the account that runs it.
struct TDomainInformation {
    QString userName;        // lower case
    QString domain;          // upper case: the DNS domain, NetBIOS domain or host name
    QString alternateDomain; // the short name of a DNS domain, else ""
    QStringList groups;
    QString error; // why the account or its groups could not be read ("" when they were)
};

// The identity of `account` (NSS name, uid and primary group) on the host `hostName`.
TDomainInformation DomainInformationOf(const TAccount& account, const QString& hostName);

// The identity of the account that runs this program on this host (RequestDomainInformation).
// `debugMessages`, when given, receives what debug mode shows: "User's Group information not
// found" for an empty group list, or the error text.
TDomainInformation RequestDomainInformation(QStringList* debugMessages = nullptr);

// Fills the user, domain, alternate domain and groups of `identity`.
void ApplyDomainInformation(const TDomainInformation& info, TUserCredentials& identity);

// The group names of `account`, qualifiers of its own domain dropped; on failure the text
// "Could not get group list, error code:" + errno + CR LF + the system's text.
struct TGroupList {
    QStringList groups;
    QString error;
};
TGroupList AccountGroups(const TAccount& account, const QString& domain, const QString& alternateDomain);

// "Could not get group list, error code:" + the number + CR LF + the system's text for it.
QString GroupListErrorText(int errorNumber);

// The NSS name to check a logon of `user` in `domain` with: the plain name for an empty domain
// or the host's own name, otherwise "user@domain" or "DOMAIN\user", whichever NSS resolves.
// nullopt when NSS knows no such account (the logon is refused).
std::optional<QString> LogonAccountName(const QString& user, const QString& domain, const QString& hostName);

// The group that restricts stored images of a document type: a name with a backslash as given,
// otherwise "name@domain", "DOMAIN\name" and the plain name, the first that NSS knows.
struct TSecurityGroup {
    std::optional<gid_t> gid;
    QString groupName; // the NSS name found
    QString error;     // why none was found
};
TSecurityGroup ResolveSecurityGroup(const QString& domain, const QString& name);

} // namespace pv
