#pragma once
// The service's application event log: the journal under a fixed identifier, with
// LOG_ERR for errors and LOG_INFO for the rest; with `toStderr` (a run in the foreground)
// each message also goes to standard error. Safe from any thread.
#include <QString>

namespace pv {

class JournalLog {
public:
    JournalLog(QString identifier, bool toStderr);
    void Info(const QString& text) const;
    void Error(const QString& text) const;

private:
    void Send(int priority, const QString& text) const;
    QByteArray identifier_;
    bool toStderr_;
};

} // namespace pv
