#pragma once
// The logon check through PAM: is this the account's password, and may the account log on now?
// The station and the configuration editor use it for accounts of the operating system and of
// the domain (sssd, winbind); the system's own users are checked against the database instead.

#include <string>

namespace pv {

// The PAM service the programs check logons with; its rules are /etc/pam.d/pagevane.
inline constexpr char kPamService[] = "pagevane";

enum class TLogonResult {
    Accepted,
    WrongPassword,  // authentication refused (wrong password or unknown account)
    AccountRefused, // password right, but the account may not log on (expired, locked, not allowed)
    ServiceFailure  // PAM could not run the check
};

struct TLogonCheck {
    TLogonResult result = TLogonResult::ServiceFailure;
    std::string detail; // PAM's text for a refusal or failure ("" when accepted)
    bool Accepted() const { return result == TLogonResult::Accepted; }
};

// pam_start on `service` for `account`, a conversation that answers only the password prompt
// (with `password`; every other prompt is refused), pam_authenticate and then pam_acct_mgmt;
// pam_end always. The password is neither kept nor logged; the copy handed to PAM is wiped.
TLogonCheck PamCheckLogon(const std::string& account, const char* password,
                          const char* service = kPamService);

} // namespace pv
