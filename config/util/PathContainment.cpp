/*
 * Decides whether a path lands inside a root folder once the kernel has followed its links.
 * ResolveInsideRoot resolves the root with realpath and makes the path absolute by text only. It
 * then passes the path to ResolvePath, which resolves the deepest existing leading part and
 * appends the missing remainder by name, and it compares the two results as byte strings.
 * PathOutsideRootReason and IsPathInsideRoot only reshape that one answer.
 */
#include "PathContainment.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace pv {

namespace {

// realpath with a null buffer returns memory from malloc, so that memory must go back through
// free.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// The kernel's reading of `path` (every link followed, "." and ".." applied), or nullopt
// with the error number in `error`.
std::optional<QByteArray> RealPath(const QByteArray& path, int& error) {
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.constData(), nullptr));
    if (!resolved) {
        error = errno;
        return std::nullopt;
    }
    return QByteArray(resolved.get());
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Resolves a path that may not exist yet: the longest existing leading part as the kernel
// reads it, then the missing rest by name.
std::optional<QByteArray> ResolvePath(const QByteArray& absolute, QString* reason) {
    int error = 0;
    // A path that exists in full needs no walk; any error other than a missing entry, such as
    // EACCES, ends the check at once.
    if (const auto whole = RealPath(absolute, error)) return whole;
    if (error != ENOENT) {
        *reason = SystemError(error);
        return std::nullopt;
    }
    // Each step adds one more component to the path as given and resolves that, so the last
    // success is the deepest existing folder as the kernel reads it. For /store/new/a.tif, where
    // /store links to /data/store and new is missing, resolved becomes /data/store and the walk
    // stops at new.
    const QList<QByteArray> parts = absolute.split('/');
    QByteArray written = "/"; // the leading part as given
    QByteArray resolved = "/";
    qsizetype i = 0;
    for (; i < parts.size(); ++i) {
        if (parts[i].isEmpty()) continue;
        const QByteArray next = Joined(written, parts[i]);
        const auto real = RealPath(next, error);
        if (!real) {
            if (error != ENOENT) {
                *reason = SystemError(error);
                return std::nullopt;
            }
            // realpath reports a link to a missing target as ENOENT too; lstat still finds the
            // link itself, and where it would lead later cannot be known, so it is refused.
            struct stat st {};
            if (::lstat(next.constData(), &st) == 0) {
                *reason = QStringLiteral("\"%1\" is a symbolic link to nowhere").arg(QFile::decodeName(next));
                return std::nullopt;
            }
            break;
        }
        written = next;
        resolved = *real;
    }
    // The missing rest is joined by name, so the example gives /data/store/new/a.tif. A ".." here
    // could climb out of the root once the folders exist, so it is refused.
    for (; i < parts.size(); ++i) {
        if (parts[i].isEmpty() || parts[i] == ".") continue;
        if (parts[i] == "..") {
            *reason = QStringLiteral("\"..\" follows a folder that does not exist");
            return std::nullopt;
        }
        resolved = Joined(resolved, parts[i]);
    }
    return resolved;
}

} // namespace

std::optional<QString> ResolveInsideRoot(const QString& root, const QString& path, QString* reason) {
    QString why;
    const auto fail = [&](const QString& text) -> std::optional<QString> {
        if (reason) *reason = text;
        return std::nullopt;
    };
    if (root.isEmpty()) return fail(QStringLiteral("no store folder is configured"));
    if (path.isEmpty()) return fail(QStringLiteral("empty path"));
    int error = 0;
    const auto realRoot = RealPath(QFile::encodeName(root), error);
    if (!realRoot) return fail(QStringLiteral("store folder \"%1\": %2").arg(root, SystemError(error)));

    // Made absolute by text only: cleaning ".." away here would undo what the links do.
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    const auto resolved = ResolvePath(QFile::encodeName(absolute), &why);
    if (!resolved) return fail(QStringLiteral("path \"%1\": %2").arg(path, why));

    // A root of "/" contains every path; otherwise the root must be the whole path or be followed
    // by "/", so "/data/store" does not contain "/data/storeX".
    const bool inside = *resolved == *realRoot || *realRoot == "/" || resolved->startsWith(*realRoot + '/');
    if (!inside)
        return fail(QStringLiteral("path \"%1\" leads to \"%2\", outside the store folder \"%3\"")
                        .arg(path, QFile::decodeName(*resolved), root));
    return QFile::decodeName(*resolved);
}

QString PathOutsideRootReason(const QString& root, const QString& path) {
    QString reason;
    // Only the reason text of a refusal is kept, and a path that resolves inside yields an empty
    // text.
    return ResolveInsideRoot(root, path, &reason) ? QString() : reason;
}

bool IsPathInsideRoot(const QString& root, const QString& path) {
    return ResolveInsideRoot(root, path).has_value();
}

} // namespace pv
