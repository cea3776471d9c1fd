/*
 * Builds the list of domain groups that the selection dialog offers, and keeps the dialog's check
 * marks. LoadDomainGroups asks a GroupSource for every listed group and for the running user's own
 * groups. It keeps only names that carry a domain, drops repeats that differ only in case, and
 * sorts the rest. DomainOfGroups takes a domain from the first entry. DomainGroupSelection is
 * filled once and holds three things: the live marks, the marks of the last OK, and the OK result.
 */
#include "DomainGroups.h"

#include <unistd.h>

#include <algorithm>

namespace pv {

GroupSource GroupSource::Nss() {
    GroupSource source;
    source.listGroups = [] { return ListGroups(); };
    // Looks up the account of the real user id; an unknown account counts as a failed lookup
    // rather than an empty list.
    source.ownGroups = []() -> TLookup<std::vector<std::string>> {
        const TLookup<TAccount> me = AccountByUid(getuid());
        if (me.Failed() || !me.value) {
            TLookup<std::vector<std::string>> failed;
            failed.error = me.Failed() ? me.error : std::string("this program's account is not known");
            return failed;
        }
        return AccountGroupNames(*me.value);
    };
    return source;
}

bool IsDomainGroupName(const QString& name) {
    const qsizetype slash = name.indexOf(QLatin1Char('\\'));
    if (slash > 0 && slash < name.size() - 1) return true;
    const qsizetype at = name.lastIndexOf(QLatin1Char('@'));
    return at > 0 && at < name.size() - 1;
}

QStringList LoadDomainGroups(const GroupSource& source) {
    const auto listed = source.listGroups();
    const auto own = source.ownGroups();
    if (listed.Failed() || own.Failed()) return {QString::fromLatin1(kDomainGroupsError)};
    QStringList entries;
    // Listed groups are added before the user's own, so when both give a name in different case,
    // the listed spelling is the one kept.
    const auto add = [&entries](const std::string& raw) {
        const QString name = QString::fromStdString(raw);
        if (IsDomainGroupName(name) && !entries.contains(name, Qt::CaseInsensitive)) entries << name;
    };
    if (listed.value)
        for (const TGroup& group : *listed.value)
            add(group.name);
    if (own.value)
        for (const std::string& name : *own.value)
            add(name);
    std::sort(entries.begin(), entries.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return entries;
}

QString DomainOfGroups(const QStringList& entries) {
    if (entries.isEmpty() || entries.first() == QLatin1String(kDomainGroupsError)) return {};
    const QString& first = entries.first();
    QString domain;
    if (const qsizetype slash = first.indexOf(QLatin1Char('\\')); slash > 0)
        domain = first.left(slash);
    else if (const qsizetype at = first.lastIndexOf(QLatin1Char('@')); at > 0)
        domain = first.mid(at + 1);
    domain = domain.toUpper();
    domain.remove(QStringLiteral(".LOCAL"));
    return domain;
}

void DomainGroupSelection::Fill(const QStringList& entries) {
    // A second Fill is ignored, so the entries and marks of the first filling last for the whole
    // run.
    if (filled_) return;
    filled_ = true;
    entries_ = entries;
    checked_.assign(size_t(entries.size()), false);
    accepted_ = checked_;
}

void DomainGroupSelection::SetChecked(int index, bool on) {
    if (index >= 0 && size_t(index) < checked_.size()) checked_[size_t(index)] = on;
}

void DomainGroupSelection::Accept() {
    result_.clear();
    for (size_t i = 0; i < checked_.size(); ++i)
        if (checked_[i]) result_ += entries_[qsizetype(i)] + QLatin1Char(';');
    accepted_ = checked_;
}

void DomainGroupSelection::Reject() {
    checked_ = accepted_;
}

} // namespace pv
