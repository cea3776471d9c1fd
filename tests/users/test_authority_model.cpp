// The login and password dialog's model, driven by sequences of the user's actions.
#include "AuthorityModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace pv;

namespace {

// Drives the login and password dialog models through scripted user actions and checks the result.
// Each case lists Steps that Play turns into calls on one TAuthorityModel. The test then compares
// state, message, focus and field texts, and on acceptance the resolved user, the taken password
// or the new digest. Login mode gets a FakeDomain whose check counts its calls, so each case also
// shows whether the domain was asked at all. The layout tests play no actions and check captions,
// labels, masking, lengths and the placeholder shown for a given digest.
enum class Act { Edit, Enter, Leave, Return, Accept, Cancel };
using F = TAuthorityField;

// One scripted action. field defaults to User and text to empty, so actions that need neither,
// such as Accept or Cancel, are written as {Act::Accept}.
struct Step {
    Act act;
    F field = F::User;
    const char* text = "";
};

// The logon check of a real domain: accepts corp\alice with "wonderland" only, and counts calls.
struct FakeDomain {
    int calls = 0;
    // The returned check captures this, so the FakeDomain must outlive every model it is given to;
    // the test loop declares it before the model, so it is destroyed after it. Only domain "CORP"
    // with user "alice" and password "wonderland" passes, which is what SplitUserAndDomain makes
    // of typed text such as "corp\Alice".
    TAuthorityModel::LogonCheck Check() {
        return [this](const TUserAndDomain& who, const TSecretText& password) {
            ++calls;
            return who.domain == QLatin1String("CORP") && who.userName == QLatin1String("alice") &&
                   QByteArray(password.Data()) == "wonderland";
        };
    }
};

// Replays the steps in order, one model call per step; Edit converts the step's UTF-8 text, and
// Return presses Enter in the step's own field.
void Play(TAuthorityModel& m, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        switch (s.act) {
        case Act::Edit:
            m.Edit(s.field, QString::fromUtf8(s.text));
            break;
        case Act::Enter:
            m.EnterField(s.field);
            break;
        case Act::Leave:
            m.LeaveField(s.field);
            break;
        case Act::Return:
            m.PressEnter(s.field);
            break;
        case Act::Accept:
            m.Accept();
            break;
        case Act::Cancel:
            m.Cancel();
            break;
        }
    }
}

// One login scenario. user, domain and password are compared only when the expected state is
// Accepted; userField is compared only when it is not null, so most cases leave it out.
struct LoginCase {
    const char* name;
    const char* given; // the value handed to the dialog
    std::vector<Step> steps;
    TAuthorityState state;
    const char* message;
    const char* user;                // after acceptance
    const char* domain;              // after acceptance
    const char* password;            // after acceptance
    int domainChecks;                // calls of the domain logon check
    const char* userField = nullptr; // the user field's text at the end, when checked
};

// Each case gets a fresh FakeDomain and a fresh model with the default domain "PageVANE". Accepted
// cases come out with the user name in lower case and the domain in upper case, internal logins
// never reach the domain check, and acceptance empties both fields. Example: typing "DefaultAdmin"
// and leaving the field shows "PageVANE\DefaultAdmin", and acceptance then gives user
// "defaultadmin" in "PAGEVANE" with 0 domain checks.
TEST(AuthorityLogin, Sequences) {
    // Digest of "x" made at run time. Cases whose given value is the marker "DIGEST" receive it,
    // because each digest gets a fresh salt and so cannot be written into the case table.
    const QString digest = MakePasswordDigest(TSecretText(QStringLiteral("x")), 10);
    const std::vector<LoginCase> cases = {
        {"internal user typed without domain, Enter in the password field",
         "",
         {{Act::Edit, F::User, "DefaultAdmin"},
          {Act::Leave, F::User},
          {Act::Edit, F::Password, "pw"},
          {Act::Return, F::Password}},
         TAuthorityState::Accepted,
         "",
         "defaultadmin",
         "PAGEVANE",
         "pw",
         0},
        {"leaving the user field puts the default domain in front",
         "",
         {{Act::Edit, F::User, "DefaultAdmin"}, {Act::Leave, F::User}},
         TAuthorityState::Open,
         "",
         "",
         "",
         "",
         0,
         "PageVANE\\DefaultAdmin"},
        {"a name with a domain is left as it is",
         "",
         {{Act::Edit, F::User, "corp\\Alice"}, {Act::Leave, F::User}},
         TAuthorityState::Open,
         "",
         "",
         "",
         "",
         0,
         "corp\\Alice"},
        {"an empty user field stays empty",
         "",
         {{Act::Enter, F::User}, {Act::Leave, F::User}},
         TAuthorityState::Open,
         "",
         "",
         "",
         "",
         0,
         ""},
        {"Login without leaving the user field still takes the default domain",
         "",
         {{Act::Edit, F::User, "scanner"}, {Act::Edit, F::Password, "pw"}, {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "scanner",
         "PAGEVANE",
         "pw",
         0},
        {"domain account accepted by the domain",
         "",
         {{Act::Edit, F::User, "corp\\Alice"}, {Act::Edit, F::Password, "wonderland"}, {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "alice",
         "CORP",
         "wonderland",
         1},
        {"domain account refused: Login Incorrect, the dialog stays open",
         "",
         {{Act::Edit, F::User, "corp\\Alice"}, {Act::Edit, F::Password, "looking-glass"}, {Act::Accept}},
         TAuthorityState::Open,
         "Login Incorrect",
         "",
         "",
         "",
         1,
         "corp\\Alice"},
        {"refused, then accepted",
         "",
         {{Act::Edit, F::User, "corp\\alice"},
          {Act::Edit, F::Password, "x"},
          {Act::Accept},
          {Act::Edit, F::Password, "wonderland"},
          {Act::Return, F::Password}},
         TAuthorityState::Accepted,
         "",
         "alice",
         "CORP",
         "wonderland",
         2},
        {"no user name",
         "",
         {{Act::Edit, F::Password, "pw"}, {Act::Accept}},
         TAuthorityState::Open,
         "Login Incorrect",
         "",
         "",
         "",
         0},
        {"a given digest shows the placeholder and is never a password",
         "DIGEST",
         {{Act::Edit, F::User, "DefaultAdmin"}, {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "defaultadmin",
         "PAGEVANE",
         "",
         0},
        {"a given value that is no digest is shown as the password",
         "given",
         {{Act::Edit, F::User, "DefaultAdmin"}, {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "defaultadmin",
         "PAGEVANE",
         "given",
         0},
        {"Enter in the user field does not log in",
         "",
         {{Act::Edit, F::User, "x"}, {Act::Return, F::User}},
         TAuthorityState::Open,
         "",
         "",
         "",
         "",
         0},
        {"cancel",
         "",
         {{Act::Edit, F::User, "corp\\alice"}, {Act::Edit, F::Password, "wonderland"}, {Act::Cancel}},
         TAuthorityState::Cancelled,
         "",
         "",
         "",
         "",
         0,
         ""},
    };
    for (const LoginCase& c : cases) {
        FakeDomain domain;
        // Swaps the marker for the real digest; any other given text, including empty, is passed
        // through unchanged.
        const QString given =
            QString::fromUtf8(c.given) == QLatin1String("DIGEST") ? digest : QString::fromUtf8(c.given);
        // A given digest makes the password field start with a placeholder and is never taken as
        // the password, while other given text becomes the password, as the two given-value cases
        // show.
        TAuthorityModel m = TAuthorityModel::Login(domain.Check(), QStringLiteral("PageVANE"), {}, given);
        Play(m, c.steps);
        EXPECT_EQ(m.State(), c.state) << c.name;
        // Compared as std::string so a mismatch prints both texts; an empty expectation means no
        // message is shown.
        EXPECT_EQ(m.Message().toStdString(), c.message) << c.name;
        EXPECT_EQ(domain.calls, c.domainChecks) << c.name;
        if (c.userField) {
            // Only cases that end Open or Cancelled set userField, because acceptance empties the
            // field; the cancel case expects "" after typing, so cancelling empties it too.
            EXPECT_EQ(m.Field(F::User).text.toStdString(), c.userField) << c.name;
        }
        if (c.state == TAuthorityState::Accepted) {
            EXPECT_EQ(m.User().userName.toStdString(), c.user) << c.name;
            EXPECT_EQ(m.User().domain.toStdString(), c.domain) << c.name;
            // The given-digest case expects "" here, so a given digest never becomes the password.
            const TSecretText password = m.TakePassword();
            EXPECT_STREQ(password.Data(), c.password) << c.name;
            // An accepted model keeps no typed text in either field.
            EXPECT_TRUE(m.Field(F::User).text.isEmpty()) << c.name << ": the user field is emptied";
            EXPECT_TRUE(m.Field(F::Password).text.isEmpty()) << c.name << ": the password field is emptied";
        }
    }
}

// Login mode with a legacy digest as the given value and an empty logon check; no actions are
// played, so only the initial layout is checked. The password field is masked and shows a fixed
// placeholder instead of the digest text, the Confirm field is hidden, and focus starts on the
// user field.
TEST(AuthorityLogin, Layout) {
    TAuthorityModel m = TAuthorityModel::Login({}, QStringLiteral("PageVANE"), {},
                                               LegacyPasswordDigest(TSecretText(QStringLiteral("x"))));
    EXPECT_EQ(m.Caption().toStdString(), "Controlled Action");
    EXPECT_EQ(m.Heading().toStdString(), "Log in as New User");
    EXPECT_EQ(m.ButtonText().toStdString(), "L&ogin");
    EXPECT_FALSE(m.Note().isEmpty());
    EXPECT_EQ(m.Field(F::User).label.toStdString(), "DOMAIN\\User Name");
    EXPECT_FALSE(m.Field(F::User).masked);
    EXPECT_EQ(m.Field(F::Password).label.toStdString(), "Password");
    EXPECT_TRUE(m.Field(F::Password).masked);
    EXPECT_EQ(m.Field(F::Password).text.toStdString(), "838547176230");
    EXPECT_FALSE(m.Field(F::Confirm).visible);
    EXPECT_EQ(m.Focus(), F::User);
}

// One password-dialog scenario. stored picks change mode with a legacy digest of "old", otherwise
// set mode. A null newPassword means no digest may come out; fields holds the three field texts
// expected at the end, in field order.
struct PasswordCase {
    const char* name;
    bool stored; // a digest is stored: change mode
    std::vector<Step> steps;
    TAuthorityState state;
    const char* message;
    const char* newPassword; // checked against the new digest when accepted
    F focus;
    std::vector<const char*> fields; // the three field texts at the end
};

// In set mode the first two fields are the new password and its confirmation. In change mode the
// first field shows the placeholder for the current password and is not compared, and the second
// and third must match. A mismatch empties the first two fields and moves focus to the new
// password field, so in change mode the Confirm text survives: in the mismatch-then-equal case
// Confirm keeps "b", and editing the new password to "b" is enough. Example: 34 digits typed into
// the 31-character first field are cut to 31, which then equal the second field, so that case is
// accepted.
TEST(AuthorityPassword, Sequences) {
    const std::vector<PasswordCase> cases = {
        {"set: both equal",
         false,
         {{Act::Edit, F::User, "n3w"}, {Act::Edit, F::Password, "n3w"}, {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "n3w",
         F::Password,
         {"", "", ""}},
        {"set: different, both emptied, focus on the first",
         false,
         {{Act::Edit, F::User, "n3w"}, {Act::Edit, F::Password, "n3W"}, {Act::Accept}},
         TAuthorityState::Open,
         "Passwords do not match",
         nullptr,
         F::User,
         {"", "", ""}},
        {"set: empty password refused",
         false,
         {{Act::Accept}},
         TAuthorityState::Open,
         "The password cannot be empty: please enter a new password",
         nullptr,
         F::User,
         {"", "", ""}},
        {"set: longer than 31 characters is cut",
         false,
         {{Act::Edit, F::User, "0123456789012345678901234567890123"},
          {Act::Edit, F::Password, "0123456789012345678901234567890"},
          {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "0123456789012345678901234567890",
         F::Password,
         {"", "", ""}},
        {"change: new and confirm equal, first field not checked",
         true,
         {{Act::Edit, F::Password, "n3w"}, {Act::Edit, F::Confirm, "n3w"}, {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "n3w",
         F::Confirm,
         {"", "", ""}},
        {"change: different, first two emptied, focus on the new password",
         true,
         {{Act::Edit, F::Password, "n3w"}, {Act::Edit, F::Confirm, "other"}, {Act::Accept}},
         TAuthorityState::Open,
         "Passwords do not match",
         nullptr,
         F::Password,
         {"", "", "other"}},
        {"change: nothing typed is refused",
         true,
         {{Act::Accept}},
         TAuthorityState::Open,
         "The password cannot be empty: please enter a new password",
         nullptr,
         F::Password,
         {"838547176230", "", ""}},
        {"change: a mismatch, then equal",
         true,
         {{Act::Edit, F::Password, "a"},
          {Act::Edit, F::Confirm, "b"},
          {Act::Accept},
          {Act::Edit, F::Password, "b"},
          {Act::Accept}},
         TAuthorityState::Accepted,
         "",
         "b",
         F::Password,
         {"", "", ""}},
        {"cancel",
         false,
         {{Act::Edit, F::User, "n3w"}, {Act::Cancel}},
         TAuthorityState::Cancelled,
         "",
         nullptr,
         F::User,
         {"", "", ""}},
    };
    // Legacy digest of "old", used as the stored value of the change-mode cases; the current
    // password is never compared, so its content does not matter.
    const QString stored = LegacyPasswordDigest(TSecretText(QStringLiteral("old")));
    for (const PasswordCase& c : cases) {
        // The model gets 10 rounds, and CheckPassword below uses the same 10 rounds.
        TAuthorityModel m = TAuthorityModel::Password(c.stored ? stored : QString(), {}, 10);
        Play(m, c.steps);
        EXPECT_EQ(m.State(), c.state) << c.name;
        EXPECT_EQ(m.Message().toStdString(), c.message) << c.name;
        EXPECT_EQ(m.Focus(), c.focus) << c.name;
        // Indexes 0 to 2 are cast to the field enum; the change-mode placeholder expected at index
        // 0 shows that index 0 is the User field.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(m.Field(static_cast<F>(i)).text.toStdString(), c.fields[i]) << c.name << " field " << i;
        if (c.newPassword) {
            // Each accepted case must yield a PBKDF2 digest in either mode, and that digest must
            // verify against the typed new password.
            EXPECT_EQ(StoredDigestScheme(m.NewDigest()), TDigestScheme::Pbkdf2) << c.name;
            EXPECT_TRUE(
                CheckPassword(m.NewDigest(), TSecretText(QString::fromUtf8(c.newPassword)), 10).matches)
                << c.name;
        } else {
            EXPECT_TRUE(m.NewDigest().isEmpty()) << c.name;
        }
    }
}

// Set mode has two visible masked fields limited to 31 characters, with the given label on the
// first. Change mode, for a stored legacy or PBKDF2 digest alike, shows three masked fields
// limited to 32 characters, with the placeholder in the first.
TEST(AuthorityPassword, Layouts) {
    TAuthorityModel set = TAuthorityModel::Password({}, QStringLiteral("Pagevane Password"), 10);
    EXPECT_EQ(set.Mode(), TAuthorityMode::SetPassword);
    EXPECT_EQ(set.Heading().toStdString(), "Please Enter and Confirm Password");
    EXPECT_EQ(set.ButtonText().toStdString(), "C&onfirm");
    EXPECT_EQ(set.Note().toStdString(), "Note: Passwords cannot be \"recovered\" once entered");
    EXPECT_EQ(set.Field(F::User).label.toStdString(), "Pagevane Password");
    EXPECT_EQ(set.Field(F::Password).label.toStdString(), "Password Confirm");
    EXPECT_FALSE(set.Field(F::Confirm).visible);
    for (F f : {F::User, F::Password}) {
        EXPECT_TRUE(set.Field(f).masked);
        EXPECT_EQ(set.Field(f).maxLength, 31);
    }

    // Change mode opens for a stored digest of either scheme.
    for (const QString& stored : {LegacyPasswordDigest(TSecretText(QStringLiteral("x"))),
                                  MakePasswordDigest(TSecretText(QStringLiteral("x")), 10)}) {
        TAuthorityModel change = TAuthorityModel::Password(stored, {}, 10);
        EXPECT_EQ(change.Mode(), TAuthorityMode::ChangePassword);
        EXPECT_EQ(change.Heading().toStdString(), "Change Password");
        EXPECT_EQ(change.Field(F::User).label.toStdString(), "Password");
        EXPECT_EQ(change.Field(F::User).text.toStdString(), "838547176230");
        EXPECT_EQ(change.Field(F::Password).label.toStdString(), "New Password");
        EXPECT_EQ(change.Field(F::Confirm).label.toStdString(), "Password Confirm");
        for (F f : {F::User, F::Password, F::Confirm}) {
            EXPECT_TRUE(change.Field(f).visible);
            EXPECT_TRUE(change.Field(f).masked);
            EXPECT_EQ(change.Field(f).maxLength, 32);
        }
    }
}

} // namespace
