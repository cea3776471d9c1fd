/*
 * Helpers of the credential types: the internal-domain test, clearing, the group text and the
 * splitting of typed names.
 */
#include "UserCredentials.h"

namespace pv {

bool IsInternalDomain(const QString& domain) {
    const QString d = domain.trimmed();
    return d.isEmpty() || d.compare(QLatin1String(kInternalDomain), Qt::CaseInsensitive) == 0;
}

void TUserCredentials::Clear() {
    *this = TUserCredentials{};
}

QString TUserCredentials::GroupsText() const {
    return groups.join(QStringLiteral("\r\n"));
}

TUserAndDomain SplitUserAndDomain(const QString& text) {
    const qsizetype slash = text.indexOf(QLatin1Char('\\'));
    // Example: " Ann " gives the user "ann" and the domain ""; "corp\Ann" gives "ann" and "CORP".
    if (slash < 0) return {text.trimmed().toLower(), {}};
    return {text.mid(slash + 1).trimmed().toLower(), text.left(slash).trimmed().toUpper()};
}

} // namespace pv
