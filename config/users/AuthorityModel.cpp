/*
 * Holds the state of the login and password dialog and changes it in response to the user's
 * actions. The two factories choose the mode and lay out three fields. Edit, EnterField,
 * LeaveField and PressEnter change the field texts and the focus, and Accept sends the work to
 * AcceptLogin or AcceptPassword. Once accepted or cancelled, the model ignores further edits and
 * accepts, and the caller reads User, TakePassword or NewDigest. Field texts are wiped with
 * WipeString when they are replaced or cleared.
 */
#include "AuthorityModel.h"

#include <stdexcept>

namespace pv {

namespace {

// The length limits for the fields in set mode and in change mode; Edit cuts any longer text down
// to them.
constexpr int kSetPasswordLength = 31;
constexpr int kChangePasswordLength = 32;

const QString& Placeholder() {
    static const QString text = QString::fromLatin1(kAuthorityPlaceholder);
    return text;
}

// Only a recognised digest scheme counts, so an empty text or a plain password is never shown as
// the placeholder.
bool IsStoredDigest(const QString& given) {
    const TDigestScheme scheme = StoredDigestScheme(given);
    return scheme == TDigestScheme::Legacy || scheme == TDigestScheme::Pbkdf2;
}

} // namespace

TAuthorityModel TAuthorityModel::Login(LogonCheck check, const QString& defaultDomainWord,
                                       const QString& user, const QString& given) {
    TAuthorityModel m;
    m.mode_ = TAuthorityMode::Login;
    m.check_ = std::move(check);
    m.defaultDomainWord_ = defaultDomainWord;
    m.heading_ = QStringLiteral("Log in as New User");
    m.note_ = QStringLiteral("Note: a name without a domain is a PageVANE user");
    m.button_ = QStringLiteral("L&ogin");
    m.fields_[0] = {QStringLiteral("DOMAIN\\User Name"), user, true, false, 0};
    // A stored digest is never put in a field: the placeholder takes its place, and AcceptLogin
    // reads the placeholder as an empty password.
    m.fields_[1] = {QStringLiteral("Password"), IsStoredDigest(given) ? Placeholder() : given, true, true, 0};
    m.fields_[2] = {QStringLiteral("Password Confirm"), {}, false, true, 0};
    // Focus goes to the password field when a user name is already filled in.
    m.focus_ = user.isEmpty() ? TAuthorityField::User : TAuthorityField::Password;
    return m;
}

TAuthorityModel TAuthorityModel::Password(const QString& storedDigest, const QString& firstFieldLabel,
                                          int rounds) {
    TAuthorityModel m;
    m.rounds_ = rounds;
    m.heading_ = QStringLiteral("Please Enter and Confirm Password");
    m.note_ = QStringLiteral("Note: Passwords cannot be \"recovered\" once entered");
    m.button_ = QStringLiteral("C&onfirm");
    const QString first = firstFieldLabel.isEmpty() ? QStringLiteral("Password") : firstFieldLabel;
    if (IsStoredDigest(storedDigest)) {
        m.mode_ = TAuthorityMode::ChangePassword;
        m.heading_ = QStringLiteral("Change Password");
        // In change mode the first field only shows the placeholder; AcceptPassword compares the
        // second and third fields and never reads it.
        m.fields_[0] = {first, Placeholder(), true, true, kChangePasswordLength};
        m.fields_[1] = {QStringLiteral("New Password"), {}, true, true, kChangePasswordLength};
        m.fields_[2] = {QStringLiteral("Password Confirm"), {}, true, true, kChangePasswordLength};
        m.focus_ = TAuthorityField::Password;
    } else {
        m.mode_ = TAuthorityMode::SetPassword;
        m.fields_[0] = {first, {}, true, true, kSetPasswordLength};
        m.fields_[1] = {QStringLiteral("Password Confirm"), {}, true, true, kSetPasswordLength};
        // In set mode the third field is hidden, and Edit ignores hidden fields, so only the first
        // two take the password.
        m.fields_[2] = {QStringLiteral("Password Confirm"), {}, false, true, kSetPasswordLength};
        // In set mode the User slot holds the first password field, so the focus starts there.
        m.focus_ = TAuthorityField::User;
    }
    return m;
}

void TAuthorityModel::ClearField(TAuthorityField f) {
    WipeString(FieldRef(f).text);
}

void TAuthorityModel::Edit(TAuthorityField field, const QString& text) {
    // After Accepted or Cancelled the field texts stay as they are.
    if (state_ != TAuthorityState::Open) return;
    TAuthorityFieldState& state = FieldRef(field);
    if (!state.visible) return;
    // The old text is wiped before it is replaced, so no copy of an earlier entry is left behind.
    WipeString(state.text);
    // Example: 40 characters typed in set mode keep the first 31; with a limit of 0 the text is
    // kept whole.
    state.text = state.maxLength > 0 ? text.left(state.maxLength) : text;
    focus_ = field;
    message_.clear();
}

void TAuthorityModel::EnterField(TAuthorityField field) {
    focus_ = field;
    // A set-password dialog never starts from the placeholder: entering it empties both fields.
    if (mode_ == TAuthorityMode::SetPassword && field == TAuthorityField::User &&
        Field(TAuthorityField::User).text == Placeholder()) {
        ClearField(TAuthorityField::User);
        ClearField(TAuthorityField::Password);
    }
}

void TAuthorityModel::LeaveField(TAuthorityField field) {
    if (mode_ == TAuthorityMode::Login && field == TAuthorityField::User) PrefixDefaultDomain();
}

void TAuthorityModel::PrefixDefaultDomain() {
    TAuthorityFieldState& user = FieldRef(TAuthorityField::User);
    const QString name = user.text.trimmed();
    // Example: "bob" with the word "CORP" becomes "CORP\bob", and a name that already holds a
    // backslash is left alone. A blank name is left untrimmed.
    if (!name.isEmpty() && !name.contains(QLatin1Char('\\')))
        user.text = defaultDomainWord_ + QLatin1Char('\\') + name;
}

void TAuthorityModel::PressEnter(TAuthorityField field) {
    // Enter in any other field, or in password mode, does nothing.
    if (mode_ == TAuthorityMode::Login && field == TAuthorityField::Password) Accept();
}

void TAuthorityModel::Accept() {
    if (state_ != TAuthorityState::Open) return;
    message_.clear();
    if (mode_ == TAuthorityMode::Login)
        AcceptLogin();
    else
        AcceptPassword();
}

void TAuthorityModel::Cancel() {
    if (state_ != TAuthorityState::Open) return;
    for (TAuthorityField f : {TAuthorityField::User, TAuthorityField::Password, TAuthorityField::Confirm})
        ClearField(f);
    state_ = TAuthorityState::Cancelled;
}

void TAuthorityModel::AcceptLogin() {
    // The prefix is applied again here, because Accept can be reached without the user field being
    // left.
    PrefixDefaultDomain();
    const TUserAndDomain entered = SplitUserAndDomain(Field(TAuthorityField::User).text);
    // The placeholder stands for a stored digest, which is no password.
    const QString& shown = Field(TAuthorityField::Password).text;
    TSecretText typed(shown == Placeholder() ? QString() : shown);
    bool accepted = !entered.userName.isEmpty();
    // An empty user name is refused. An internal domain passes without a check, and a real domain
    // with no check function is refused.
    if (accepted && !IsInternalDomain(entered.domain)) accepted = check_ && check_(entered, typed);
    if (!accepted) {
        message_ = QStringLiteral("Login Incorrect");
        // On a refusal the state stays Open and the typed text stays, so the user can try again.
        focus_ = TAuthorityField::Password;
        return;
    }
    user_ = entered;
    // The password is moved into the model before the fields are wiped, so TakePassword is the
    // only way out for it.
    password_ = std::move(typed);
    ClearField(TAuthorityField::User);
    ClearField(TAuthorityField::Password);
    state_ = TAuthorityState::Accepted;
}

void TAuthorityModel::AcceptPassword() {
    const bool change = mode_ == TAuthorityMode::ChangePassword;
    const TAuthorityField first = change ? TAuthorityField::Password : TAuthorityField::User;
    const TAuthorityField second = change ? TAuthorityField::Confirm : TAuthorityField::Password;
    // Set mode compares the User and Password slots; change mode compares Password and Confirm.
    if (Field(first).text != Field(second).text) {
        message_ = QStringLiteral("Passwords do not match");
        // Change mode empties the first two fields (the unchecked one and the new password).
        ClearField(TAuthorityField::User);
        ClearField(TAuthorityField::Password);
        focus_ = first;
        return;
    }
    // Equal entries can still be empty or equal to the placeholder; neither is accepted as a new
    // password.
    if (Field(first).text.isEmpty() || Field(first).text == Placeholder()) {
        message_ = QStringLiteral("The password cannot be empty: please enter a new password");
        focus_ = first;
        return;
    }
    const TSecretText password(Field(first).text);
    try {
        // A failure while making the digest becomes the message and leaves the dialog Open with
        // its fields unchanged.
        newDigest_ = MakePasswordDigest(password, rounds_);
    } catch (const std::exception& e) {
        message_ = QStringLiteral("The password could not be stored: ") + QString::fromLocal8Bit(e.what());
        return;
    }
    for (TAuthorityField f : {TAuthorityField::User, TAuthorityField::Password, TAuthorityField::Confirm})
        ClearField(f);
    state_ = TAuthorityState::Accepted;
}

} // namespace pv
