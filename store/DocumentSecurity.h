#pragma once
// Restricting a view copy to the domain groups of its document type: a POSIX access list on
// the file before it is published, so that no reader ever sees it unrestricted. The owner and
// each group of the type's ";" list may read and write it; the owning group and everyone else
// may not.
#include "Result.h"
#include <QString>

namespace pv {

// Sets the access list of `path` for `groups` (names separated by ";", each resolved by
// ResolveSecurityGroup in `domain`). A group that cannot be resolved, or a list that cannot be
// set, is a failure: the caller must not publish the file.
Result RestrictToGroups(const QString& path, const QString& groups, const QString& domain);

} // namespace pv
