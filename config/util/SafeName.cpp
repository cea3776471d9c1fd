/*
 * Checks single file name parts against path tricks and caller separators, and finds folder
 * entries by a case-blind name. FindFileNoCase tries the exact name first and then scans the
 * folder listing; the two boolean functions wrap it and UnsafeFileNameReason.
 */
#include "SafeName.h"

#include <QDir>
#include <QFileInfo>

namespace pv {

QString UnsafeFileNameReason(const QString& name, const QString& reserved) {
    if (name.isEmpty()) return QStringLiteral("empty file name");
    // Any ".." is refused, even inside a name such as "a..b", and a lone "." is refused too.
    if (name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return QStringLiteral("file name \"%1\" contains \"..\"").arg(name);
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("file name \"%1\" contains a path separator").arg(name);
        // The category test also catches control characters above 0x7f that the two range tests
        // miss.
        if (c.category() == QChar::Other_Control || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("file name \"%1\" contains a control character").arg(name);
        if (reserved.contains(c))
            return QStringLiteral("file name \"%1\" contains the reserved character \"%2\"").arg(name, c);
    }
    return {};
}

bool IsSafeFileName(const QString& name, const QString& reserved) {
    return UnsafeFileNameReason(name, reserved).isEmpty();
}

bool FileNameEquals(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString FindFileNoCase(const QString& folder, const QString& name) {
    if (name.isEmpty()) return {};
    const QDir dir(folder);
    // An exact match costs one lookup and wins, so "A.tif" is returned when both "A.tif" and
    // "a.TIF" exist.
    if (QFileInfo::exists(dir.filePath(name))) return name;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (FileNameEquals(entry, name)) return entry;
    return {};
}

bool FileExistsNoCase(const QString& folder, const QString& name) {
    return !FindFileNoCase(folder, name).isEmpty();
}

} // namespace pv
