#pragma once
// The logon check of an operating system or domain account: the name NSS knows for the user
// and domain, then PAM's service "pagevane". A program not running as root can check only its
// own local account through pam_unix; domain accounts (sssd, winbind) can be checked by all.

#include "SecretText.h"

#include <QString>

namespace pv {

struct TDomainLogon {
    bool accepted = false;
    QString detail; // why not ("" when accepted); never holds the password
};

TDomainLogon CheckDomainLogon(const QString& user, const QString& domain, const TSecretText& password);

} // namespace pv
