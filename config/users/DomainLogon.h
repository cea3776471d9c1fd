#pragma once
// The logon check of an operating system or domain account: the name NSS knows for the user
// and domain, then PAM's service "pagevane". A program not running as root can check only its
// own local account through pam_unix; domain accounts (sssd, winbind) can be checked by all.

#include "SecretText.h"

#include <QString>

namespace pv {

enum class TDomainLogonRefusal { None, UnknownAccount, WrongPassword, AccountRefused, ServiceFailure };

struct TDomainLogon {
    bool accepted = false;
    TDomainLogonRefusal refusal = TDomainLogonRefusal::None;
    QString detail; // why not ("" when accepted); never holds the password
};

TDomainLogon CheckDomainLogon(const QString& user, const QString& domain, const TSecretText& password);

} // namespace pv
