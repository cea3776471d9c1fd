/*
 * Checks a requested filename syntactically, then asks ResolveInsideRoot for each existing store
 * whether it resolves inside that store, returning the first match.
 */
#include "PathGuard.h"

#include "PathContainment.h"

#include <QDir>

namespace pv {

PathVerdict GuardImagePath(const QStringList& imageStores, const QString& filename) {
    PathVerdict verdict;
    const auto refuse = [&](int status, const QString& reason) {
        verdict.status = status;
        verdict.reason = reason;
        return verdict;
    };
    // The syntax checks come before the store checks, so a malformed name gets 400 whatever the
    // configuration. Empty components, as in "/a//b", pass.
    for (const QChar c : filename)
        if (c.category() == QChar::Other_Control) return refuse(400, QStringLiteral("a control character"));
    if (!filename.startsWith(QLatin1Char('/'))) return refuse(400, QStringLiteral("not an absolute path"));
    for (const QString& part : filename.split(QLatin1Char('/')))
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return refuse(400, QStringLiteral("a \".\" or \"..\" component"));
    if (imageStores.isEmpty()) return refuse(403, QStringLiteral("no image store is configured"));

    QString firstReason;
    for (const QString& store : imageStores) {
        // Store folders that do not exist are skipped. Of the stores that do exist and refuse, the
        // first one's reason is the one reported.
        if (!QDir(store).exists()) continue;
        QString reason;
        if (const auto resolved = ResolveInsideRoot(store, filename, &reason)) {
            verdict.resolved = *resolved;
            return verdict;
        }
        if (firstReason.isEmpty()) firstReason = reason;
    }
    return refuse(403, firstReason.isEmpty() ? QStringLiteral("outside every image store") : firstReason);
}

} // namespace pv
