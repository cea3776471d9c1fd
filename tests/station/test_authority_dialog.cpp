// The login and password dialog's window, driven by keys under the offscreen platform.
#include "AuthorityDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pv;

namespace {

// Keys are delivered to the active window, so the dialog is shown and activated before any typing.
void ShowAndActivate(QWidget& w) {
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// A user name typed without a domain is qualified on leaving the field, and the domain checker is
// never called for it. The model keeps the name in lower case and the domain in upper case, the
// password can be taken from it, and both edits are emptied after acceptance.
TEST(AuthorityDialog, LoginOfAnInternalUserByKeys) {
    int domainChecks = 0;
    TfmAuthority dialog(TAuthorityModel::Login([&](const TUserAndDomain&, const TSecretText&) {
        ++domainChecks;
        return false;
    }));
    QStringList messages;
    dialog.SetMessagePresenter([&](const QString& m) { messages << m; });
    ShowAndActivate(dialog);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Controlled Action");
    EXPECT_EQ(dialog.AcceptButton()->text().toStdString(), "L&ogin");
    EXPECT_FALSE(dialog.FieldEdit(TAuthorityField::Confirm)->isVisible());
    EXPECT_EQ(dialog.FieldEdit(TAuthorityField::Password)->echoMode(), QLineEdit::Password);

    QLineEdit* user = dialog.FieldEdit(TAuthorityField::User);
    QLineEdit* password = dialog.FieldEdit(TAuthorityField::Password);
    user->setFocus();
    QTest::keyClicks(user, QStringLiteral("DefaultAdmin"));
    password->setFocus(); // leaving the user field
    // Delivers the focus change that triggers the qualification.
    QApplication::processEvents();
    EXPECT_EQ(user->text().toStdString(), "PageVANE\\DefaultAdmin");
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(domainChecks, 0);
    EXPECT_EQ(dialog.Model().User().userName.toStdString(), "defaultadmin");
    EXPECT_EQ(dialog.Model().User().domain.toStdString(), "PAGEVANE");
    EXPECT_STREQ(dialog.Model().TakePassword().Data(), "s3cret");
    EXPECT_TRUE(user->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());
}

// A user with a domain goes to the checker. A refusal shows "Login Incorrect" and leaves the
// dialog open.
TEST(AuthorityDialog, RefusedDomainLoginStaysOpen) {
    TfmAuthority dialog(
        TAuthorityModel::Login([](const TUserAndDomain&, const TSecretText&) { return false; }));
    QStringList messages;
    dialog.SetMessagePresenter([&](const QString& m) { messages << m; });
    ShowAndActivate(dialog);
    QTest::keyClicks(dialog.FieldEdit(TAuthorityField::User), QStringLiteral("corp\\alice"));
    QTest::keyClicks(dialog.FieldEdit(TAuthorityField::Password), QStringLiteral("wrong"));
    // Clicking the accept button takes the same path as Return in the password field.
    QTest::mouseClick(dialog.AcceptButton(), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Login Incorrect")});
    EXPECT_TRUE(dialog.isVisible());
}

// In password mode the confirm field shows, the first field comes filled and masked, and the new
// password is limited to 32 characters. A confirmation differing only in letter case is refused,
// and the new field is emptied and focused while the confirmation keeps its text.
TEST(AuthorityDialog, ChangePasswordShowsTheConfirmFieldAndRefusesAMismatch) {
    TfmAuthority dialog(TAuthorityModel::Password(LegacyPasswordDigest(TSecretText(QStringLiteral("old"))),
                                                  QStringLiteral("Pagevane Password"), 10));
    QStringList messages;
    dialog.SetMessagePresenter([&](const QString& m) { messages << m; });
    ShowAndActivate(dialog);
    QLineEdit* first = dialog.FieldEdit(TAuthorityField::User);
    QLineEdit* fresh = dialog.FieldEdit(TAuthorityField::Password);
    QLineEdit* confirm = dialog.FieldEdit(TAuthorityField::Confirm);
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_EQ(first->text().toStdString(), "838547176230");
    EXPECT_EQ(first->echoMode(), QLineEdit::Password);
    EXPECT_EQ(fresh->maxLength(), 32);
    EXPECT_EQ(dialog.AcceptButton()->text().toStdString(), "C&onfirm");

    QTest::keyClicks(fresh, QStringLiteral("n3w"));
    QTest::keyClicks(confirm, QStringLiteral("n3W"));
    QTest::mouseClick(dialog.AcceptButton(), Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Passwords do not match")});
    EXPECT_TRUE(fresh->text().isEmpty());
    EXPECT_TRUE(fresh->hasFocus());
    EXPECT_TRUE(dialog.isVisible());

    // Only the emptied new field is typed again; the confirmation still holds "n3W" from before.
    QTest::keyClicks(fresh, QStringLiteral("n3W"));
    QTest::mouseClick(dialog.AcceptButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The new digest is checked with the same 10 the dialog was given.
    EXPECT_TRUE(CheckPassword(dialog.Model().NewDigest(), TSecretText(QStringLiteral("n3W")), 10).matches);
}

} // namespace

// Widgets need the application object for the whole run; without a display (test discovery,
// a plain run) the offscreen platform stands in.
int main(int argc, char** argv) {
    // The offscreen platform is set only when none is given, so an explicit platform still wins;
    // it must be set before the application object is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
