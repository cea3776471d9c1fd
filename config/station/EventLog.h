#pragma once
// The station's event log "event.log" in the configuration directory, and the list of
// recent lines the main window shows. One line per message, ended by CR LF, starting
// with the local time as "dd/mm hh:nn:ss: +".

#include "ConfigDirectory.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace pv {

inline constexpr qint64 kEventLogTrimLimit = 1'000'000;
inline constexpr int kEventLogListLimit = 150; // at this many lines the list drops ...
inline constexpr int kEventLogListDrop = 50;   // ... this many of its oldest lines

// The line for `message` at `when`: "dd/mm hh:nn:ss: +" then the message. The
// separators are always "/" and ":" and the digits ASCII, whatever the locale.
QString FormatEventLogLine(const QDateTime& when, const QString& message);

// The station event log writer. Writing never throws: when the file cannot be opened
// or written (a full disk, a removed folder) the line is lost from the file, the file
// keeps only whole lines, and lastError() tells why. The line still reaches the list.
// Line breaks inside a message become blanks: one message, one line.
class EventLog {
public:
    explicit EventLog(QString configurationDirectory = ConfigurationDirectory());

    // Writes `message` at the current local time. True when it reached the file.
    bool LogEvent(const QString& message) noexcept;
    // The same with a given time (for replaying and for tests).
    bool LogEventAt(const QDateTime& when, const QString& message) noexcept;

    // Recent lines, newest first, as the main window's log list shows them.
    const QStringList& recentLines() const { return recent_; }
    QString lastError() const { return lastError_; }
    QString filePath() const { return path_; }

private:
    void AddToList(const QString& line);
    bool AppendToFile(const QString& line);

    QString path_;
    QStringList recent_;
    QString lastError_;
};

// Keeps the last `limit` bytes of the log at `path`, cut forward to the first line
// start, when the file is `limit` bytes or longer; a shorter log is left alone. The file
// is replaced atomically. Every error leaves the file as it was. True when it trimmed.
bool TrimEventLog(const QString& path, qint64 limit = kEventLogTrimLimit);

} // namespace pv
