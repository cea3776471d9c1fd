/*
 * Builds a POSIX access list for a file from a ";" list of group names and sets it on the file.
 * Each name is resolved to a gid by ResolveSecurityGroup, an entry is added for each gid through
 * AddEntry, and the list is checked by acl_valid before acl_set_file applies it.
 */
#include "DocumentSecurity.h"

#include "DomainIdentity.h"

#include <QFile>
#include <QStringList>

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/acl.h>
#include <vector>

namespace pv {

namespace {

struct AclFree {
    void operator()(void* p) const { acl_free(p); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// acl_create_entry takes the list by pointer because it may replace it with a larger one. The list
// must therefore stay a raw pointer until every entry is added.
bool AddEntry(acl_t* acl, acl_tag_t tag, const void* qualifier, bool readWrite) {
    acl_entry_t entry = nullptr;
    acl_permset_t permissions = nullptr;
    if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, tag) != 0) return false;
    if (qualifier && acl_set_qualifier(entry, qualifier) != 0) return false;
    if (acl_get_permset(entry, &permissions) != 0 || acl_clear_perms(permissions) != 0) return false;
    if (readWrite && (acl_add_perm(permissions, ACL_READ) != 0 || acl_add_perm(permissions, ACL_WRITE) != 0))
        return false;
    return acl_set_permset(entry, permissions) == 0;
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

Result RestrictToGroups(const QString& path, const QString& groups, const QString& domain) {
    std::vector<gid_t> gids;
    // A name made only of spaces, such as the middle of "A; ;B", is skipped.
    for (const QString& name : groups.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (name.trimmed().isEmpty()) continue;
        const TSecurityGroup group = ResolveSecurityGroup(domain, name);
        if (!group.gid) return Result::Failure(kResultBadInput, group.error);
        gids.push_back(*group.gid);
    }
    if (gids.empty()) return Result::Failure(kResultBadInput, QStringLiteral("No security group is named"));
    // Four entries beyond the named groups: the owner, the owning group, others and the mask.
    acl_t raw = acl_init(int(gids.size()) + 4);
    if (!raw) return Result::Failure(kResultFileError, SystemError());
    // The mask is read-write so that it does not narrow the named groups' read-write entries.
    bool ok = AddEntry(&raw, ACL_USER_OBJ, nullptr, true) && AddEntry(&raw, ACL_GROUP_OBJ, nullptr, false) &&
              AddEntry(&raw, ACL_OTHER, nullptr, false) && AddEntry(&raw, ACL_MASK, nullptr, true);
    for (const gid_t& gid : gids)
        ok = ok && AddEntry(&raw, ACL_GROUP, &gid, true);
    // The handle takes ownership only now, after every AddEntry, so the list it frees is the one
    // that may have been replaced. It is freed on every return below.
    const AclHandle acl(raw);
    if (!ok) return Result::Failure(kResultFileError, SystemError());
    // A group named twice gives two group entries with the same gid, which acl_valid rejects.
    if (acl_valid(acl.get()) != 0)
        return Result::Failure(kResultFileError, QStringLiteral("the access list is not valid"));
    if (acl_set_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS, acl.get()) != 0)
        return Result::Failure(kResultFileError, SystemError());
    return Result::Ok();
}

} // namespace pv
