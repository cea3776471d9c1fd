#pragma once
// The process-wide alias profile table: line 0 holds the column names of table AliasProfiles
// as comma text, every further line one profile's values as comma text, in query order.
// The database module fills it; the station's aliasing reads it.

#include <QMutex>
#include <QStringList>

namespace pv {

// Process-wide and guarded: the thread that owns the database module fills it, any other
// thread (the station's window) reads it; each call takes the lock, and Lines() gives a
// whole copy, never a table half replaced. Tested from several threads.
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
