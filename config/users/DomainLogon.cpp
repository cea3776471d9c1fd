/*
 * Checks a logon in two steps: LogonAccountName turns the user and domain into the name NSS knows,
 * then PAM checks the password against that name. An account NSS does not know is refused before
 * PAM is asked, and each PAM result maps one to one onto a TDomainLogonRefusal.
 */
#include "DomainLogon.h"

#include "DomainIdentity.h"
#include "NssAccounts.h"
#include "PamLogon.h"

namespace pv {

TDomainLogon CheckDomainLogon(const QString& user, const QString& domain, const TSecretText& password) {
    TDomainLogon logon;
    const QString host = QString::fromStdString(HostName());
    const std::optional<QString> account = LogonAccountName(user, domain, host);
    if (!account) {
        logon.refusal = TDomainLogonRefusal::UnknownAccount;
        logon.detail = QStringLiteral("unknown account");
        return logon;
    }
    // PAM gets the NSS name, not the typed user, so a domain account is checked under the spelling
    // that resolved.
    const TLogonCheck check = PamCheckLogon(account->toStdString(), password.Data());
    logon.accepted = check.Accepted();
    switch (check.result) {
    case TLogonResult::Accepted:
        break;
    case TLogonResult::WrongPassword:
        logon.refusal = TDomainLogonRefusal::WrongPassword;
        break;
    case TLogonResult::AccountRefused:
        logon.refusal = TDomainLogonRefusal::AccountRefused;
        break;
    case TLogonResult::ServiceFailure:
        logon.refusal = TDomainLogonRefusal::ServiceFailure;
        break;
    }
    if (!logon.accepted) logon.detail = QString::fromStdString(check.detail);
    return logon;
}

} // namespace pv
