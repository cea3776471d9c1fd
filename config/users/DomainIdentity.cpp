/*
 * Finds the account running the program, or an account or group named by the user, through system
 * account lookups, and turns the results into user, domain and group names. DomainInformationOf
 * splits the account name into a user and a domain, then AccountGroups lists the account's groups
 * with that domain's qualifier removed. RequestDomainInformation adds the current-account lookup
 * and optional debug messages, and ApplyDomainInformation copies a result into credentials.
 * LogonAccountName and ResolveSecurityGroup try several spellings of a name and return the first
 * one the system knows.
 */
#include "DomainIdentity.h"

#include <algorithm>

namespace pv {

namespace {

QString FromNss(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToNss(const QString& text) {
    return text.toUtf8().toStdString();
}

// An empty domain never matches, so a blank alternate domain cannot match an empty qualifier.
bool SameDomain(const QString& qualifier, const QString& domain, const QString& alternateDomain) {
    return (!domain.isEmpty() && qualifier.compare(domain, Qt::CaseInsensitive) == 0) ||
           (!alternateDomain.isEmpty() && qualifier.compare(alternateDomain, Qt::CaseInsensitive) == 0);
}

// A group name without the qualifier of the identity's own domain.
QString LocalGroupName(const QString& name, const QString& domain, const QString& alternateDomain) {
    const qsizetype at = name.lastIndexOf(QLatin1Char('@'));
    if (at > 0 && SameDomain(name.mid(at + 1), domain, alternateDomain)) return name.left(at);
    const qsizetype slash = name.indexOf(QLatin1Char('\\'));
    if (slash > 0 && SameDomain(name.left(slash), domain, alternateDomain)) return name.mid(slash + 1);
    return name;
}

bool IsLocalAdministrator(const TAccount& account, const QStringList& groups) {
    // The "sudo" group is matched exactly as spelled, with case.
    return account.uid == 0 || groups.contains(QStringLiteral("sudo"));
}

} // namespace

QString GroupListErrorText(int errorNumber) {
    return QStringLiteral("Could not get group list, error code:") + QString::number(errorNumber) +
           QStringLiteral("\r\n") + FromNss(SystemErrorText(errorNumber));
}

TGroupList AccountGroups(const TAccount& account, const QString& domain, const QString& alternateDomain) {
    TGroupList list;
    const TLookup<std::vector<std::string>> names = AccountGroupNames(account);
    if (names.Failed()) {
        list.error = GroupListErrorText(names.errorNumber);
        return list;
    }
    for (const std::string& name : *names.value) {
        const QString group = LocalGroupName(FromNss(name), domain, alternateDomain);
        // Names that are equal once their qualifier is removed are kept once, ignoring case, in
        // the spelling met first.
        if (!list.groups.contains(group, Qt::CaseInsensitive)) list.groups << group;
    }
    return list;
}

TDomainInformation DomainInformationOf(const TAccount& account, const QString& hostName) {
    TDomainInformation info;
    const QString name = FromNss(account.name);
    const qsizetype at = name.lastIndexOf(QLatin1Char('@'));
    const qsizetype slash = name.indexOf(QLatin1Char('\\'));
    bool local = false;
    if (at > 0 && at + 1 < name.size()) {
        info.userName = name.left(at).toLower();
        info.domain = name.mid(at + 1).toUpper();
        const qsizetype dot = info.domain.indexOf(QLatin1Char('.'));
        if (dot > 0) info.alternateDomain = info.domain.left(dot);
    } else if (slash > 0 && slash + 1 < name.size()) {
        info.domain = name.left(slash).toUpper();
        info.userName = name.mid(slash + 1).toLower();
    } else {
        // A name with no qualifier is taken as a local account of this host.
        local = true;
        info.userName = name.toLower();
        info.domain = hostName.toUpper();
    }
    TGroupList groups = AccountGroups(account, info.domain, info.alternateDomain);
    if (!groups.error.isEmpty()) {
        info.error = groups.error;
        // On a group failure the user and domain are still filled in, but the groups are left
        // empty.
        return info;
    }
    info.groups = groups.groups;
    if (local) {
        // Local accounts also get the built-in group their rights suggest, unless it is already
        // listed.
        const QString builtIn = IsLocalAdministrator(account, info.groups) ? QStringLiteral("Administrators")
                                                                           : QStringLiteral("Users");
        if (!info.groups.contains(builtIn, Qt::CaseInsensitive)) info.groups << builtIn;
    }
    return info;
}

TDomainInformation RequestDomainInformation(QStringList* debugMessages) {
    TDomainInformation info;
    const TLookup<TAccount> account = CurrentAccount();
    if (account.Failed()) {
        info.error =
            QStringLiteral("Could not read the account running this program: ") + FromNss(account.error);
    } else if (!account.value) {
        info.error = QStringLiteral("The account running this program is not known to the system");
    } else {
        info = DomainInformationOf(*account.value, FromNss(HostName()));
    }
    // Only one message is added: the error, or a note when no groups were found.
    if (debugMessages) {
        if (!info.error.isEmpty())
            *debugMessages << info.error;
        else if (info.groups.isEmpty())
            *debugMessages << QStringLiteral("User's Group information not found");
    }
    return info;
}

// The error text is not copied, so the caller has to check info.error first.
void ApplyDomainInformation(const TDomainInformation& info, TUserCredentials& identity) {
    identity.userName = info.userName;
    identity.domain = info.domain;
    identity.alternateDomain = info.alternateDomain;
    identity.groups = info.groups;
}

std::optional<QString> LogonAccountName(const QString& user, const QString& domain, const QString& hostName) {
    const QString name = user.trimmed();
    const QString dom = domain.trimmed();
    if (name.isEmpty()) return std::nullopt;
    QStringList candidates;
    // A blank domain, or one equal to the host name, is tried as the plain name. Otherwise
    // "ann@corp" and then "CORP\ann" are tried, in that order.
    if (dom.isEmpty() || dom.compare(hostName, Qt::CaseInsensitive) == 0)
        candidates << name;
    else
        candidates << name + QLatin1Char('@') + dom.toLower() << dom.toUpper() + QLatin1Char('\\') + name;
    for (const QString& candidate : candidates) {
        const TLookup<TAccount> account = AccountByName(ToNss(candidate));
        // The system's own spelling of the first account found is returned; a failed lookup moves
        // on to the next form.
        if (account.value) return FromNss(account.value->name);
    }
    return std::nullopt;
}

TSecurityGroup ResolveSecurityGroup(const QString& domain, const QString& name) {
    TSecurityGroup result;
    const QString group = name.trimmed();
    const QString dom = domain.trimmed();
    if (group.isEmpty()) {
        result.error = QStringLiteral("No security group is named");
        return result;
    }
    QStringList candidates;
    // A name that already holds a backslash is tried only as given. Otherwise the two
    // domain-qualified forms come first, and the bare name last.
    if (group.contains(QLatin1Char('\\'))) {
        candidates << group;
    } else {
        if (!dom.isEmpty())
            candidates << group + QLatin1Char('@') + dom.toLower()
                       << dom.toUpper() + QLatin1Char('\\') + group;
        candidates << group;
    }
    QStringList failures;
    for (const QString& candidate : candidates) {
        const TLookup<TGroup> found = GroupByName(ToNss(candidate));
        if (found.value) {
            result.gid = found.value->gid;
            result.groupName = FromNss(found.value->name);
            return result;
        }
        // Lookup errors are collected separately from plain misses, so the final error lists every
        // candidate tried and any failure the system reported.
        if (found.Failed()) failures << FromNss(found.error);
    }
    result.error = QStringLiteral("The security group \"%1\" is not known to this system (tried %2)")
                       .arg(group, candidates.join(QStringLiteral(", ")));
    if (!failures.isEmpty()) result.error += QStringLiteral(": ") + failures.join(QStringLiteral("; "));
    return result;
}

} // namespace pv
