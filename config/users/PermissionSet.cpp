/*
 * Turns a permission set into text for display, walking the flags in code order 0 to 7 and looking
 * each one up in kPermissions.
 */
#include "PermissionSet.h"

#include <QStringList>

namespace pv {

QString PermissionSetText(TPermissionSet set) {
    // Administration wins over every other flag, so no other description is listed.
    if (set.Has(TPermission::Administration)) return QStringLiteral("All Functions");
    QStringList parts;
    for (int code = 0; code < kPermissionCount; ++code)
        if (set.HasCode(code))
            parts << QString::fromLatin1(kPermissions[static_cast<size_t>(code)].description);
    return parts.join(QStringLiteral(", ")).trimmed();
}

QString PermissionShortNames(TPermissionSet set) {
    QStringList parts;
    for (int code = 0; code < kPermissionCount; ++code)
        if (set.HasCode(code))
            parts << QString::fromLatin1(kPermissions[static_cast<size_t>(code)].shortName);
    return parts.join(QLatin1Char(' '));
}

} // namespace pv
