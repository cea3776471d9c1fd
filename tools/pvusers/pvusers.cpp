// pvusers: the users of the image database from the command line.
//
//   pvusers list                    every user and group row with its permissions
//   pvusers set-password USER       sets the password of the system's own user USER
//
// The database is the one "pagevane.udl" in the configuration directory names
// (PAGEVANE_CONFIG_DIR, else /var/lib/PageVaneNG/). Both commands first insert the default
// users into an empty list, as the users dialog does; they start without a password, so
// nobody can log in as them until one is set here.
#include "ImageDataModule.h"
#include "PasswordDigest.h"
#include "PasswordInput.h"
#include "PermissionSet.h"
#include "UserCredentials.h"
#include "UserPermissions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

using namespace pv;

namespace {

QTextStream& Out() {
    static QTextStream out(stdout);
    return out;
}

// A message on standard error, written at once.
void Say(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

int Usage() {
    Say(QStringLiteral(
        "Usage: pvusers list\n"
        "       pvusers set-password USER\n"
        "The password is asked twice on a terminal, or read as one line from standard input."));
    return 2;
}

int List(TImageDataModule& module) {
    Out() << "Id\tDomain\tName\tUser/Group\tPermissions\tPassword\n";
    for (const TUserRow& row : ListUsers(module)) {
        const QString domain =
            IsInternalDomain(row.domainName) ? QString::fromLatin1(kInternalDomainShown) : row.domainName;
        Out() << row.userId << '\t' << domain << '\t' << row.userName << '\t'
              << (row.type == 1 ? "Group" : "User") << '\t' << PermissionSetText(row.permissions) << '\t'
              << (row.passwordSet ? "set" : "not set") << '\n';
    }
    return 0;
}

int SetPassword(TImageDataModule& module, const QString& user) {
    const TPasswordInput input = ReadNewPassword(QStringLiteral("New password for %1").arg(user));
    if (!input.error.isEmpty()) {
        Say(QStringLiteral("pvusers: ") + input.error);
        return 1;
    }
    const QString digest = MakePasswordDigest(input.password);
    if (!SetUserPassword(module, user, digest)) {
        Say(QStringLiteral("pvusers: there is no PageVANE user \"%1\" (only the system's own users have a "
                           "password here)")
                .arg(user));
        return 1;
    }
    Say(QStringLiteral("pvusers: the password of %1 is set").arg(user));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool list = args.size() == 1 && args[0] == QLatin1String("list");
    const bool setPassword = args.size() == 2 && args[0] == QLatin1String("set-password");
    if (!list && !setPassword) return Usage();

    // The module locates the data link file as it is created.
    TImageDataModule module(ModuleFolders{});
    if (module.DataLinkPath().isEmpty() || !QFileInfo::exists(module.DataLinkPath())) {
        Say(QStringLiteral(
                "pvusers: no data link file %1 in %2 (set PAGEVANE_CONFIG_DIR to the configuration "
                "directory)")
                .arg(QString::fromLatin1(kDataLinkFileName), module.ConfigDirectory()));
        return 1;
    }
    if (!module.EnsureConnected()) {
        Say(QStringLiteral("pvusers: ") + module.LastDatabaseError());
        return 1;
    }
    try {
        EnsureUsersTables(module);
        if (InsertDefaultUsers(module))
            Say(QStringLiteral(
                "pvusers: the user list was empty; inserted DefaultScanner, DefaultImageManager "
                "and DefaultAdmin without passwords"));
        return list ? List(module) : SetPassword(module, args[1]);
    } catch (const TDatabaseError& e) {
        Say(QStringLiteral("pvusers: PageVane Database ERROR: ") + e.Text());
        return 1;
    } catch (const std::exception& e) {
        Say(QStringLiteral("pvusers: ") + QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
