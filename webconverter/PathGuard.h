#pragma once
// Decides whether the "filename" of a GetImage request may be opened: only files inside
// one of the configured image store folders are served. The name is checked as the HTTP
// layer decoded it (once; it is never decoded again here).

#include <QString>
#include <QStringList>

namespace pv {

struct PathVerdict {
    int status = 0;   // 0: may be opened; 400: malformed name; 403: outside every store
    QString resolved; // the path with every symbolic link followed, when status is 0
    QString reason;   // why it was refused, for the log
};

// 400: a control character (NUL included), a relative name, a "." or ".." component.
// 403: no store configured, or the name lies outside every store once symbolic links are
// resolved (whole components: "/store2" is not in "/store"), whether it exists or not.
PathVerdict GuardImagePath(const QStringList& imageStores, const QString& filename);

} // namespace pv
