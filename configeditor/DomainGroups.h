#pragma once
// The domain groups the "Select Domain Groups" dialog offers: the groups NSS lists (getgrent_r;
// winbind lists domain groups with "winbind enum groups = yes", sssd with "enumerate = true")
// and the groups of the user running the editor (getgrouplist, which needs no enumeration).
// Only domain groups are offered, as NSS names them ("DOMAIN\name" or "name@dns.domain"), so
// that the storage cycle resolves each entry again by that name.

#include "NssAccounts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace pv {

inline constexpr char kDomainGroupsError[] = "ERROR: unable to load DOMAIN GROUPS";

// Where the groups come from; the defaults ask NSS.
struct GroupSource {
    std::function<TLookup<std::vector<TGroup>>()> listGroups;
    std::function<TLookup<std::vector<std::string>>()> ownGroups;
    static GroupSource Nss();
};

// The domain group entries, once each, sorted; a single kDomainGroupsError entry when NSS fails.
QStringList LoadDomainGroups(const GroupSource& source = GroupSource::Nss());

// True for a group name that names its domain: "DOMAIN\name" or "name@dns.domain".
bool IsDomainGroupName(const QString& name);

// The domain of the first entry: the text before "\" or after "@", upper-cased, ".LOCAL"
// removed; empty for an empty list or an error entry.
QString DomainOfGroups(const QStringList& entries);

// The dialog's state for the editor's whole run: filled once, its check marks kept, and the
// selection result ("a;b;") that OK builds and Cancel leaves alone.
class DomainGroupSelection {
public:
    bool Filled() const { return filled_; }
    void Fill(const QStringList& entries);
    const QStringList& Entries() const { return entries_; }
    const std::vector<bool>& Checked() const { return checked_; }
    void SetChecked(int index, bool on);
    // OK: the result from the checked entries in list order, each followed by ";".
    void Accept();
    // Cancel: the check marks go back to what the last OK left.
    void Reject();
    const QString& Result() const { return result_; }

private:
    bool filled_ = false;
    QStringList entries_;
    std::vector<bool> checked_;
    std::vector<bool> accepted_;
    QString result_;
};

} // namespace pv
