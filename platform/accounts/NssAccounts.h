#pragma once
// The operating system's accounts and groups, as NSS reports them: local files, and domain
// accounts that sssd or winbind bring in. Thin wrappers over the reentrant libc calls; every
// lookup grows its buffer while the call answers ERANGE.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pv {

struct TAccount {
    std::string name; // as NSS spells it: "alice", "alice@corp.example.com" or "CORP\alice"
    uid_t uid = 0;
    gid_t gid = 0; // primary group
};

struct TGroup {
    std::string name;
    gid_t gid = 0;
};

// Result of a lookup: a value, or an error text when the lookup itself failed. A name that
// NSS does not know is neither: no value and an empty error.
template <typename T> struct TLookup {
    std::optional<T> value;
    int errorNumber = 0; // errno of the failed call
    std::string error;   // "" when the lookup ran (found or not)
    bool Failed() const { return !error.empty(); }
};

// The account of `uid` (getpwuid_r).
TLookup<TAccount> AccountByUid(uid_t uid);
// The account named `name` (getpwnam_r).
TLookup<TAccount> AccountByName(const std::string& name);
// The account that runs this program.
TLookup<TAccount> CurrentAccount();

// The group named `name` (getgrnam_r).
TLookup<TGroup> GroupByName(const std::string& name);
// The group of `gid` (getgrgid_r).
TLookup<TGroup> GroupById(gid_t gid);

// The names of every group `account` belongs to, its primary group first (getgrouplist, each
// name by getgrgid_r; a gid without a name is given as its number).
TLookup<std::vector<std::string>> AccountGroupNames(const TAccount& account);

// The groups NSS can list (getgrent_r), in the order NSS gives them. Domain back ends may list
// only what they have cached, or nothing.
TLookup<std::vector<TGroup>> ListGroups();

// This machine's host name (gethostname), as it is; "" when it cannot be read.
std::string HostName();

// The system's text for an errno value.
std::string SystemErrorText(int errorNumber);

} // namespace pv
