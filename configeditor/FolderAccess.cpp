/*
 * Grants a named group read, write and execute in a folder's POSIX access list and in its default
 * list, through libacl. GrantGroupFullControl resolves the group id and then runs GrantOne once
 * for each list type. GrantOne reads the list, lets GrantInList edit it, validates it and writes
 * it back. Failures come back as text, mostly the errno message of the call that failed.
 */
#include "FolderAccess.h"

#include <QFile>

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <memory>
#include <optional>
#include <sys/acl.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace pv {

namespace {

struct AclFree {
    void operator()(void* p) const { acl_free(p); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

// Reads errno, so it must run straight after the failing call, before any other call can change
// it.
QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

std::optional<gid_t> GroupId(const QString& name) {
    group entry{};
    group* found = nullptr;
    // getgrnam_r fails rather than truncating when the group entry does not fit these 16384 bytes;
    // that failure gives no id, the same as an unknown name.
    std::vector<char> buffer(16384);
    if (getgrnam_r(QFile::encodeName(name).constData(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        !found)
        return std::nullopt;
    return found->gr_gid;
}

// Gives `gid` rwx in `acl`: its existing entry, or a new one; then the mask is recomputed.
bool GrantInList(acl_t* acl, gid_t gid) {
    acl_entry_t entry = nullptr;
    acl_entry_t target = nullptr;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(*acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_GROUP) continue;
        auto* qualifier = static_cast<gid_t*>(acl_get_qualifier(entry));
        const bool same = qualifier && *qualifier == gid;
        acl_free(qualifier);
        if (same) {
            target = entry;
            break;
        }
    }
    // acl_create_entry may move the list to new storage, which is why the list is passed by
    // pointer and not by value.
    if (!target) {
        if (acl_create_entry(acl, &target) != 0 || acl_set_tag_type(target, ACL_GROUP) != 0 ||
            acl_set_qualifier(target, &gid) != 0)
            return false;
    }
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(target, &permissions) != 0 || acl_clear_perms(permissions) != 0 ||
        acl_add_perm(permissions, ACL_READ) != 0 || acl_add_perm(permissions, ACL_WRITE) != 0 ||
        acl_add_perm(permissions, ACL_EXECUTE) != 0 || acl_set_permset(target, permissions) != 0)
        return false;
    // The mask caps every named group entry, so unless it is recomputed the new rwx could stay
    // ineffective.
    return acl_calc_mask(acl) == 0;
}

QString GrantOne(const QByteArray& path, acl_type_t type, gid_t gid) {
    acl_t raw = acl_get_file(path.constData(), type);
    // A folder without a default list starts it from its access list.
    if (raw && type == ACL_TYPE_DEFAULT && acl_entries(raw) == 0) {
        acl_free(raw);
        raw = acl_get_file(path.constData(), ACL_TYPE_ACCESS);
    }
    if (!raw) return SystemError();
    // The handle gives up its pointer for the edit and takes back whatever GrantInList left, so
    // the list is freed on every return below, including the failures.
    AclHandle acl(raw);
    acl_t editable = acl.release();
    const bool ok = GrantInList(&editable, gid);
    acl.reset(editable);
    if (!ok) return SystemError();
    if (acl_valid(acl.get()) != 0) return QStringLiteral("the access list is not valid");
    if (acl_set_file(path.constData(), type, acl.get()) != 0) return SystemError();
    return {};
}

} // namespace

QString GrantGroupFullControl(const QString& folder, const QString& groupName) {
    const auto gid = GroupId(groupName);
    if (!gid) return QStringLiteral("the group \"%1\" is not known").arg(groupName);
    const QByteArray path = QFile::encodeName(folder);
    for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT})
        if (const QString error = GrantOne(path, type, *gid); !error.isEmpty()) return error;
    return {};
}

} // namespace pv
