#pragma once
// The containment check every reader and writer of the image store uses before it opens a
// path: the path, with every symbolic link followed, lies inside the configured root folder
// (also resolved), compared by whole path components, so "/store2/x" is not inside "/store".

#include <QString>

#include <optional>

namespace pv {

// The resolved form of `path` when it lies inside `root` (or is the root itself); nullopt
// with the reason in `reason` (when given) otherwise. The root must exist. The path need
// not: a file about to be written resolves through its deepest existing folder, and the
// missing rest may hold neither ".." nor a dangling symbolic link, since where those lead
// is only known once something is created. A relative path counts from the current folder.
std::optional<QString> ResolveInsideRoot(const QString& root, const QString& path, QString* reason = nullptr);

// The reason `path` does not lie inside `root`, or an empty text when it does.
QString PathOutsideRootReason(const QString& root, const QString& path);

// True when `path` lies inside `root` (see ResolveInsideRoot).
bool IsPathInsideRoot(const QString& root, const QString& path);

} // namespace pv
