#include "NssAccounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace pv {

namespace {

// Buffers start at what sysconf suggests and double while NSS answers ERANGE, up to a limit
// far above any real entry (a group with thousands of members).
constexpr size_t kMaxBuffer = 64u * 1024u * 1024u;

size_t InitialBuffer(int sysconfName) {
    const long suggested = sysconf(sysconfName);
    return suggested > 0 ? static_cast<size_t>(suggested) : 4096u;
}

template <typename T> TLookup<T> Failure(int errorNumber, const std::string& call) {
    TLookup<T> result;
    result.errorNumber = errorNumber;
    result.error = call + ": " + SystemErrorText(errorNumber);
    return result;
}

// Runs a getpw*_r / getgr*_r call with a growing buffer. `call(entry, buffer, size, found)`
// returns the call's error number.
template <typename Entry, typename Call>
int CallGrowing(int sysconfName, Call&& call, Entry& entry, std::vector<char>& buffer, Entry*& found) {
    buffer.resize(InitialBuffer(sysconfName));
    for (;;) {
        found = nullptr;
        const int rc = call(&entry, buffer.data(), buffer.size(), &found);
        if (rc != ERANGE) return rc;
        if (buffer.size() >= kMaxBuffer) return ERANGE;
        buffer.resize(buffer.size() * 2);
    }
}

// getpw*_r and getgr*_r report "no such entry" as 0 with no result, but some back ends give
// ENOENT, ESRCH, EBADF or EPERM for it (see getpwnam(3)).
bool MeansNotFound(int rc) {
    return rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM;
}

TAccount ToAccount(const passwd& pw) {
    return TAccount{pw.pw_name ? pw.pw_name : "", pw.pw_uid, pw.pw_gid};
}

TGroup ToGroup(const group& gr) {
    return TGroup{gr.gr_name ? gr.gr_name : "", gr.gr_gid};
}

// One NSS lookup: the entry found converted to our value, nothing when NSS knows no such
// entry, or the call's error.
template <typename Entry, typename Value, typename Call, typename Convert>
TLookup<Value> LookupEntry(int sysconfName, Call&& call, Convert&& convert, const std::string& what) {
    Entry entry{};
    Entry* found = nullptr;
    std::vector<char> buffer;
    const int rc = CallGrowing(sysconfName, call, entry, buffer, found);
    TLookup<Value> result;
    if (found) {
        result.value = convert(*found);
        return result;
    }
    if (MeansNotFound(rc)) return result;
    return Failure<Value>(rc, what);
}

template <typename Call> TLookup<TAccount> LookupAccount(Call&& call, const std::string& what) {
    return LookupEntry<passwd, TAccount>(_SC_GETPW_R_SIZE_MAX, call, ToAccount, what);
}

template <typename Call> TLookup<TGroup> LookupGroup(Call&& call, const std::string& what) {
    return LookupEntry<group, TGroup>(_SC_GETGR_R_SIZE_MAX, call, ToGroup, what);
}

} // namespace

std::string SystemErrorText(int errorNumber) {
    char text[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* message = strerror_r(errorNumber, text, sizeof text);
    return message ? message : "unknown error";
}

TLookup<TAccount> AccountByUid(uid_t uid) {
    return LookupAccount(
        [uid](passwd* e, char* b, size_t n, passwd** f) { return getpwuid_r(uid, e, b, n, f); },
        "getpwuid_r(" + std::to_string(uid) + ")");
}

TLookup<TAccount> AccountByName(const std::string& name) {
    return LookupAccount(
        [&name](passwd* e, char* b, size_t n, passwd** f) { return getpwnam_r(name.c_str(), e, b, n, f); },
        "getpwnam_r(" + name + ")");
}

TLookup<TAccount> CurrentAccount() {
    return AccountByUid(getuid());
}

TLookup<TGroup> GroupByName(const std::string& name) {
    return LookupGroup(
        [&name](group* e, char* b, size_t n, group** f) { return getgrnam_r(name.c_str(), e, b, n, f); },
        "getgrnam_r(" + name + ")");
}

TLookup<TGroup> GroupById(gid_t gid) {
    return LookupGroup([gid](group* e, char* b, size_t n, group** f) { return getgrgid_r(gid, e, b, n, f); },
                       "getgrgid_r(" + std::to_string(gid) + ")");
}

TLookup<std::vector<std::string>> AccountGroupNames(const TAccount& account) {
    // getgrouplist gives -1 and the count it needs when the array is too small.
    std::vector<gid_t> gids(64);
    int count = static_cast<int>(gids.size());
    errno = 0;
    while (getgrouplist(account.name.c_str(), account.gid, gids.data(), &count) == -1) {
        if (count <= static_cast<int>(gids.size())) {
            // No larger count to try: the lookup itself failed.
            const int rc = errno != 0 ? errno : EIO;
            return Failure<std::vector<std::string>>(rc, "getgrouplist(" + account.name + ")");
        }
        gids.resize(static_cast<size_t>(count));
        errno = 0;
    }
    gids.resize(static_cast<size_t>(count));

    TLookup<std::vector<std::string>> result;
    result.value.emplace();
    for (const gid_t gid : gids) {
        const TLookup<TGroup> group = GroupById(gid);
        if (group.Failed()) return Failure<std::vector<std::string>>(group.errorNumber, group.error);
        result.value->push_back(group.value ? group.value->name : std::to_string(gid));
    }
    return result;
}

TLookup<std::vector<TGroup>> ListGroups() {
    // The group enumeration is one stream per process.
    static std::mutex enumeration;
    const std::lock_guard<std::mutex> lock(enumeration);

    TLookup<std::vector<TGroup>> result;
    result.value.emplace();
    std::vector<char> buffer(InitialBuffer(_SC_GETGR_R_SIZE_MAX));
    setgrent();
    for (;;) {
        group entry{};
        group* found = nullptr;
        const int rc = getgrent_r(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < kMaxBuffer) {
            // The same entry is read again with the larger buffer.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == ENOENT || (rc == 0 && !found)) break;
        if (rc != 0) {
            endgrent();
            return Failure<std::vector<TGroup>>(rc, "getgrent_r");
        }
        result.value->push_back(ToGroup(*found));
    }
    endgrent();
    return result;
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

} // namespace pv
