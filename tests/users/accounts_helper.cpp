// Runs one account lookup or logon check and prints the result, for the account tests. The
// tests start it under nss_wrapper and pam_wrapper with their own passwd, group and PAM files,
// so it never sees the machine's real accounts.
//
//   accounts_helper discover UID            the identity of the account UID
//   accounts_helper discover-current        RequestDomainInformation
//   accounts_helper logon USER DOMAIN       password on standard input
//   accounts_helper security-group DOMAIN NAME
//   accounts_helper list-groups
#include "DomainIdentity.h"
#include "DomainLogon.h"
#include "NssAccounts.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <iostream>

using namespace pv;

namespace {

void PrintIdentity(const TDomainInformation& info) {
    std::cout << "user=" << info.userName.toStdString() << "\n"
              << "domain=" << info.domain.toStdString() << "\n"
              << "alternate=" << info.alternateDomain.toStdString() << "\n"
              << "groups=" << info.groups.join(QLatin1Char('|')).toStdString() << "\n";
    if (!info.error.isEmpty()) std::cout << "error=" << info.error.toStdString() << "\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return 2;
    const QString command = args[0];
    if (command == QLatin1String("discover") && args.size() == 2) {
        const TLookup<TAccount> account = AccountByUid(static_cast<uid_t>(args[1].toUInt()));
        if (!account.value) {
            std::cout << "error=no account " << account.error << "\n";
            return 1;
        }
        PrintIdentity(DomainInformationOf(*account.value, QString::fromStdString(HostName())));
        return 0;
    }
    if (command == QLatin1String("discover-current")) {
        QStringList debug;
        PrintIdentity(RequestDomainInformation(&debug));
        for (const QString& line : debug)
            std::cout << "debug=" << line.toStdString() << "\n";
        return 0;
    }
    if (command == QLatin1String("logon") && args.size() == 3) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) return 2;
        QString password = QString::fromUtf8(in.readLine()).remove(QLatin1Char('\n'));
        const TSecretText secret(password);
        WipeString(password);
        const TDomainLogon logon = CheckDomainLogon(args[1], args[2], secret);
        std::cout << (logon.accepted ? "accepted" : "refused") << "\n";
        static const char* const kReasons[] = {"none", "unknown-account", "wrong-password", "account-refused",
                                               "service-failure"};
        std::cout << "reason=" << kReasons[static_cast<int>(logon.refusal)] << "\n";
        if (!logon.accepted) std::cout << "detail=" << logon.detail.toStdString() << "\n";
        return 0;
    }
    if (command == QLatin1String("security-group") && args.size() == 3) {
        const TSecurityGroup group = ResolveSecurityGroup(args[1], args[2]);
        if (group.gid)
            std::cout << "gid=" << *group.gid << "\nname=" << group.groupName.toStdString() << "\n";
        else
            std::cout << "error=" << group.error.toStdString() << "\n";
        return 0;
    }
    if (command == QLatin1String("list-groups")) {
        const TLookup<std::vector<TGroup>> groups = ListGroups();
        if (groups.Failed()) {
            std::cout << "error=" << groups.error << "\n";
            return 1;
        }
        for (const TGroup& g : *groups.value)
            std::cout << g.name << ":" << g.gid << "\n";
        return 0;
    }
    return 2;
}
