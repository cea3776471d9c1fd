#pragma once
// The permission set: eight flags in one byte. The group code of a permission row in
// PagevaneUsersAndDomainGroups is the flag's number.

#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace pv {

enum class TPermission : int {
    Scan = 0,          // "Scan documents"
    Problems = 1,      // "Fix problems"
    Finalise = 2,      // "Finalise media"
    SQLQuery = 3,      // "Query Database"
    SQLCustom = 4,     // "Run Customised Queries"
    SQLUpdate = 5,     // "Update Database Directly"
    Management = 6,    // "Manage Images"
    Administration = 7 // "Manage Pagevane"
};

inline constexpr int kPermissionCount = 8;

struct TPermissionInfo {
    const char* shortName;
    const char* description;
};

inline constexpr std::array<TPermissionInfo, kPermissionCount> kPermissions{{
    {"Scan", "Scan documents"},
    {"Problems", "Fix problems"},
    {"Finalise", "Finalise media"},
    {"SQL Query", "Query Database"},
    {"SQL Custom", "Run Customised Queries"},
    {"SQL Update", "Update Database Directly"},
    {"Management", "Manage Images"},
    {"Administration", "Manage Pagevane"},
}};

class TPermissionSet {
public:
    constexpr TPermissionSet() = default;
    constexpr explicit TPermissionSet(uint8_t bits) : bits_(bits) {}
    constexpr TPermissionSet(std::initializer_list<TPermission> flags) {
        for (TPermission f : flags)
            bits_ = static_cast<uint8_t>(bits_ | Bit(static_cast<int>(f)));
    }

    constexpr uint8_t Bits() const { return bits_; }
    constexpr bool IsEmpty() const { return bits_ == 0; }
    constexpr bool IsFull() const { return bits_ == 0xFF; }
    constexpr bool Has(TPermission flag) const { return HasCode(static_cast<int>(flag)); }
    // Group codes outside 0 to 7 are in no set.
    constexpr bool HasCode(int code) const {
        return code >= 0 && code < kPermissionCount && (bits_ & Bit(code));
    }
    // Adds the flag of a group code; a code outside 0 to 7 is ignored.
    constexpr void AddCode(int code) {
        if (code >= 0 && code < kPermissionCount) bits_ = static_cast<uint8_t>(bits_ | Bit(code));
    }
    constexpr void Add(TPermission flag) { AddCode(static_cast<int>(flag)); }
    constexpr TPermissionSet United(TPermissionSet other) const {
        return TPermissionSet(static_cast<uint8_t>(bits_ | other.bits_));
    }
    constexpr bool operator==(const TPermissionSet&) const = default;

private:
    static constexpr uint8_t Bit(int code) { return static_cast<uint8_t>(1u << code); }
    uint8_t bits_ = 0;
};

// The station identity starts from "Scan" and "Problems", the administrator from "Finalise"
// and "SQL Query".
inline constexpr TPermissionSet kStationBasePermissions{TPermission::Scan, TPermission::Problems};
inline constexpr TPermissionSet kAdministratorBasePermissions{TPermission::Finalise, TPermission::SQLQuery};

// The set as text: "All Functions" when it holds "Administration", otherwise the descriptions
// of its flags in code order joined by ", ".
QString PermissionSetText(TPermissionSet set);
// The short names of the set's flags in code order, separated by blanks (the users dialog).
QString PermissionShortNames(TPermissionSet set);

} // namespace pv
