#pragma once
// The web converter's log: one process-wide text buffer in memory, of which the
// older half is appended about once a minute to a daily file in the log folder.
//
// Every message is appended as "hh:mm:ss:zzz " + message + CR LF. When at least
// 60 whole seconds have passed since the last flush (the first message always
// flushes), the first half of the buffer minus one character is written to
// "pngbridge" + yyyy-mm-dd + ".log" followed by CR LF; when that head holds a CR
// the buffer keeps only the rest, otherwise it is kept whole (so a single long
// first entry is written again at the next flush). All of this happens under one
// lock, so file writes never interleave. Logging never reports a failure.
//
// The clock is injected so that the timing rules can be tested without waiting.

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <functional>

namespace pv {

class ConverterLog {
public:
    using Clock = std::function<QDateTime()>;

    explicit ConverterLog(Clock clock = &QDateTime::currentDateTime);

    // The one log of the process. Process-wide and guarded: every request worker logs
    // through it, and one lock covers the buffer, the folder and the file writes. Tested
    // from several threads.
    static ConverterLog& Instance();

    // Applies from the next flush. A folder without a trailing "/" gets one.
    void SetLogFolder(const QString& folder);
    QString LogFolder() const;

    void Log(const QString& message);

    // Appends the whole buffer to the day's file and empties it (at shutdown).
    void FlushAll();

    // A consistent copy of the buffer.
    QString Buffer() const;

    // The "/log" page: status line and the whole buffer. Text from the buffer is
    // HTML-escaped (it holds request addresses and fields); the "<br>" line
    // breaks that messages carry stay line breaks.
    QString LogPage() const;

    static QString LogFileName(const QDate& date);

private:
    void FlushLocked(const QDateTime& now);

    mutable QMutex mutex_;
    Clock clock_;
    QString folder_;
    QString buffer_;
    QDateTime lastFlush_;
};

} // namespace pv
