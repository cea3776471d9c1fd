#pragma once
// The process-wide alias profile table: line 0 holds the column names of table AliasProfiles
// as comma text, every further line one profile's values as comma text, in query order.
// The database module fills it; the station's aliasing reads it.

#include <QMutex>
#include <QStringList>

namespace pv {

class AliasProfileTable {
public:
    static AliasProfileTable& Instance();

    QStringList Lines() const;
    void SetLines(const QStringList& lines);
    void Clear();
    // Number of profile lines (the header not counted).
    int ProfileCount() const;

private:
    AliasProfileTable() = default;
    mutable QMutex mutex_;
    QStringList lines_;
};

} // namespace pv
