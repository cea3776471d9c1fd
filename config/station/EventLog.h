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

// The line for `message` at `when`: "dd/mm hh:nn:ss", then `tail` (": +" in the station's
// log, " +" in the service's), then the message. The separators are always "/" and ":"
// and the digits ASCII, whatever the locale, so that every reader can parse the time.
QString FormatEventLogLine(const QDateTime& when, const QString& message, QStringView tail = u": +");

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

    // Puts a line that is already formed (the storage service's, from its own log) on top
    // of the list only; it is not written to "event.log".
    void AddListLine(const QString& line) { AddToList(line); }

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

// When the log at `path` is `limit` bytes or longer, keeps its last `keep` bytes (all of
// `limit` when `keep` is not given or not below it), cut forward to the first line start;
// a shorter log is left alone. The file is replaced atomically (written beside it, flushed
// and renamed over it), so a crash or a failure at any point leaves either the old log or
// the trimmed one, never neither. Every error leaves the file as it was. True when it
// trimmed.
bool TrimEventLog(const QString& path, qint64 limit = kEventLogTrimLimit, qint64 keep = -1);

} // namespace pv
