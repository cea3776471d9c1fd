#pragma once
// Failures of the database module: a statement or connection that failed, with the
// database's own text. Raised inside the module's routines; at the boundary of a cycle
// step, DatabaseStep (ModuleResult.h) turns it into a Result to log and go on with.

#include <QString>

#include <stdexcept>

namespace pv {

class TDatabaseError : public std::runtime_error {
public:
    explicit TDatabaseError(const QString& text, bool transient = false)
        : std::runtime_error(text.toStdString()), text_(text), transient_(transient) {}
    const QString& Text() const { return text_; }
    // A lock held by another connection, a deadlock or a serialisation conflict: the step
    // may simply be taken again.
    bool IsTransient() const { return transient_; }

private:
    QString text_;
    bool transient_;
};

} // namespace pv
