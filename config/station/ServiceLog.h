#pragma once
// The storage service's log "svcevent.log" in the configuration directory: one message per
// line, CR LF ended, each line starting with the local time as "dd/mm hh:nn:ss +". The
// station reads it to show what the service did (ServiceEventReader).
//
// One writer per process, behind one lock: the store thread and the control side (pause,
// continue) both write through it, and each line reaches the file in one append, so lines
// never interleave. A log at its limit (200000 bytes, 400000 with the debug switch on) is
// shrunk to its last three quarters by TrimEventLog, which replaces the file atomically; a
// shrink that fails keeps the old log and the line is still appended. "svcevent.log.lck"
// exists while the log is being shrunk.
#include "ConfigDirectory.h"

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

namespace pv {

inline const QString kServiceLogName = QStringLiteral("svcevent.log");
inline const QString kServiceLogLockName = QStringLiteral("svcevent.log.lck");
inline constexpr qint64 kServiceLogLimit = 200000;
inline constexpr qint64 kServiceLogDebugLimit = 400000;
inline constexpr int kServiceLogAttempts = 11;
inline constexpr int kServiceLogRetryMs = 100;
// What follows the time of a service log line.
inline constexpr char16_t kServiceLogTail[] = u" +";

// The size kept when a log of `limit` bytes is shrunk: three quarters of it.
constexpr qint64 ServiceLogKeep(qint64 limit) {
    return limit * 3 / 4;
}

class ServiceLog {
public:
    // Shrinks the log at a path to its kept size; true when it did. TrimEventLog unless a
    // test gives another.
    using Trimmer = std::function<bool(const QString& path, qint64 limit, qint64 keep)>;

    explicit ServiceLog(QString configurationDirectory = ConfigurationDirectory());

    // Appends `message` at the current local time. False when the line could not be
    // written after every attempt; it then went to `onUnwritable`.
    bool logEvent(const QString& message) noexcept;
    bool LogEventAt(const QDateTime& when, const QString& message) noexcept;

    // The debug switch doubles the size limit.
    void SetDebug(bool on) { debug_.store(on); }
    qint64 Limit() const { return debug_.load() ? kServiceLogDebugLimit : kServiceLogLimit; }
    QString FilePath() const { return path_; }

    // Receives a whole line (time prefix and message) that could not be written, so that it
    // reaches the journal instead of nowhere.
    std::function<void(const QString& line)> onUnwritable;
    // Waits between attempts to open the log (100 ms); tests make it instant.
    std::function<void(int ms)> sleep;
    Trimmer trimmer;

private:
    bool AppendLine(const QString& line);
    void ShrinkIfNeeded(qint64 size, const QDateTime& when);

    QString directory_;
    QString path_;
    std::atomic<bool> debug_{false};
    QMutex mutex_;
};

} // namespace pv
