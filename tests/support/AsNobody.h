#pragma once
// Runs a block as the unprivileged user "nobody" (effective ids only), so that folder
// permissions hold as they would for the operator. Without root nothing is switched: the
// tests already run unprivileged then.

#include <pwd.h>
#include <unistd.h>

namespace pvtest {

class AsNobody {
public:
    AsNobody() {
        if (::geteuid() != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) return;
        switched_ = ::setegid(nobody->pw_gid) == 0 && ::seteuid(nobody->pw_uid) == 0;
    }
    ~AsNobody() {
        if (switched_) {
            [[maybe_unused]] const int u = ::seteuid(0);
            [[maybe_unused]] const int g = ::setegid(0);
        }
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

    // True when the ids were switched to "nobody".
    bool switched() const { return switched_; }
    // True when the block runs without root, switched or not.
    bool unprivileged() const { return switched_ || ::geteuid() != 0; }

private:
    bool switched_ = false;
};

} // namespace pvtest
