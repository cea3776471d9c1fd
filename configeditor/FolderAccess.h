#pragma once
// Opening the scan, problems and decoded folders to the local group "users": the group gets
// read, write and search rights in the folder's access list and in its default list, so that
// the files and folders made in it later inherit them.

#include <QString>

namespace pv {

inline constexpr char kUsersGroupName[] = "users";

// Empty when the group `group` has rwx on `folder` (access and default list); else why not.
QString GrantGroupFullControl(const QString& folder,
                              const QString& group = QString::fromLatin1(kUsersGroupName));

} // namespace pv
