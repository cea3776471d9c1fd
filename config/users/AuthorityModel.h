#pragma once
// The login and password dialog ("Controlled Action", TfmAuthority) without its window: the
// texts, fields, focus and messages of both modes, and what the dialog leaves for its caller.
// The window shows the state and forwards the user's actions; tests drive it the same way.
//
// Login mode: a user field ("DOMAIN\User Name") and a masked password field. Leaving the user
// field with a name but no backslash puts the default domain word and a backslash in front of
// it. "L&ogin" asks the caller's logon check for accounts of a real domain; the system's own
// users (domain "PAGEVANE") are accepted here and checked against the database by the
// permission resolution, which receives the typed password itself.
//
// Password mode: three masked fields. With a digest already stored (change) the first shows a
// placeholder and is not checked, the second and third take the new password; without one
// (set) the first two take it. Equal, non-empty entries are accepted and give the PBKDF2 text
// of the new password.

#include "PasswordDigest.h"
#include "SecretText.h"
#include "UserCredentials.h"

#include <QString>

#include <array>
#include <functional>

namespace pv {

// Shown in a field instead of a stored digest; never taken as a password.
inline constexpr char kAuthorityPlaceholder[] = "838547176230";

enum class TAuthorityMode { Login, SetPassword, ChangePassword };
enum class TAuthorityField { User = 0, Password = 1, Confirm = 2 };
enum class TAuthorityState { Open, Accepted, Cancelled };

struct TAuthorityFieldState {
    QString label;
    QString text;
    bool visible = true;
    bool masked = true;
    int maxLength = 0; // 0: no limit
};

class TAuthorityModel {
public:
    // Checks an account of a real domain; true when the operating system accepts the logon.
    using LogonCheck = std::function<bool(const TUserAndDomain&, const TSecretText&)>;

    // Login mode. `given` is a stored digest (shown as the placeholder and never used as a
    // password) or a password to show in the password field.
    static TAuthorityModel Login(LogonCheck check, const QString& defaultDomainWord = kInternalDomainShown,
                                 const QString& user = {}, const QString& given = {});
    // Password mode: change when `storedDigest` holds a digest of either scheme, else set.
    // `firstFieldLabel` is "Pagevane Password" when the users dialog sets an internal user's
    // password. `rounds` is the PBKDF2 round count of the new digest.
    static TAuthorityModel Password(const QString& storedDigest, const QString& firstFieldLabel = {},
                                    int rounds = kDefaultPbkdf2Rounds);

    TAuthorityMode Mode() const { return mode_; }
    QString Caption() const { return QStringLiteral("Controlled Action"); }
    QString Heading() const { return heading_; }
    QString Note() const { return note_; }
    QString ButtonText() const { return button_; }
    const TAuthorityFieldState& Field(TAuthorityField field) const { return fields_[Index(field)]; }
    // The field that should hold the keyboard focus.
    TAuthorityField Focus() const { return focus_; }
    TAuthorityState State() const { return state_; }
    // The message to show the user after the last action ("" when none), e.g. "Login Incorrect".
    QString Message() const { return message_; }

    // The user's actions.
    void Edit(TAuthorityField field, const QString& text);
    void EnterField(TAuthorityField field);
    void LeaveField(TAuthorityField field);
    // Enter in a field: in the password field of login mode it presses "L&ogin".
    void PressEnter(TAuthorityField field);
    // "L&ogin" or "C&onfirm".
    void Accept();
    void Cancel();

    // Login mode, after acceptance: the entered user (lower case) and domain (upper case).
    const TUserAndDomain& User() const { return user_; }
    // Login mode, after acceptance: the typed password, moved out (empty afterwards).
    TSecretText TakePassword() { return std::move(password_); }
    // Password mode, after acceptance: the PBKDF2 text of the new password.
    const QString& NewDigest() const { return newDigest_; }

private:
    TAuthorityModel() = default;
    static size_t Index(TAuthorityField f) { return static_cast<size_t>(f); }
    TAuthorityFieldState& FieldRef(TAuthorityField f) { return fields_[Index(f)]; }
    void ClearField(TAuthorityField f);
    void PrefixDefaultDomain();
    void AcceptLogin();
    void AcceptPassword();

    TAuthorityMode mode_ = TAuthorityMode::Login;
    QString heading_;
    QString note_;
    QString button_;
    std::array<TAuthorityFieldState, 3> fields_;
    TAuthorityField focus_ = TAuthorityField::User;
    TAuthorityState state_ = TAuthorityState::Open;
    QString message_;

    LogonCheck check_;
    QString defaultDomainWord_;
    int rounds_ = kDefaultPbkdf2Rounds;

    TUserAndDomain user_;
    TSecretText password_;
    QString newDigest_;
};

} // namespace pv
