/*
 * Backs the singleton with one function-local static built on first use. One mutex guards every
 * read and write of the line list.
 */
#include "AliasProfileTable.h"

#include <QMutexLocker>

namespace pv {

AliasProfileTable& AliasProfileTable::Instance() {
    static AliasProfileTable table;
    return table;
}

QStringList AliasProfileTable::Lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
}

void AliasProfileTable::SetLines(const QStringList& lines) {
    QMutexLocker lock(&mutex_);
    lines_ = lines;
}

void AliasProfileTable::Clear() {
    QMutexLocker lock(&mutex_);
    lines_.clear();
}

int AliasProfileTable::ProfileCount() const {
    QMutexLocker lock(&mutex_);
    // An empty list gives 0; a header with two profile lines gives 2.
    return lines_.isEmpty() ? 0 : int(lines_.size() - 1);
}

} // namespace pv
