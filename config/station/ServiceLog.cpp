/*
 * Appends time-stamped one-line messages to the service log under one mutex, retrying the open up
 * to kServiceLogAttempts times. A log that has reached its limit is shrunk through the trimmer
 * first, and a line that cannot be written goes to onUnwritable. The constructor gives sleep and
 * trimmer real defaults that can be replaced. LogEventAt holds the lock, and ShrinkIfNeeded and
 * AppendLine run only inside it.
 */
#include "ServiceLog.h"

#include "EventLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutexLocker>

#include <chrono>
#include <thread>

namespace pv {

namespace {

QString OneLine(const QString& message) {
    QString text = message;
    // CR LF is replaced first so it becomes one blank instead of two. Any lone CR or LF then
    // becomes a blank, keeping each message on one log line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

ServiceLog::ServiceLog(QString configurationDirectory)
    : directory_(std::move(configurationDirectory)), path_(QDir(directory_).filePath(kServiceLogName)) {
    sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    trimmer = [](const QString& path, qint64 limit, qint64 keep) { return TrimEventLog(path, limit, keep); };
}

bool ServiceLog::logEvent(const QString& message) noexcept {
    return LogEventAt(QDateTime::currentDateTime(), message);
}

bool ServiceLog::LogEventAt(const QDateTime& when, const QString& message) noexcept {
    try {
        const QString line = FormatEventLogLine(when, OneLine(message), kServiceLogTail);
        bool written = false;
        {
            const QMutexLocker lock(&mutex_);
            // A lock file left by a shrink that never ended says nothing any more.
            QFile::remove(QDir(directory_).filePath(kServiceLogLockName));
            for (int attempt = 1; attempt <= kServiceLogAttempts && !written; ++attempt) {
                QFile file(path_);
                // This open only tests that the log is writable and reads its size. The file is
                // closed before the shrink so the trimmer can replace it, and AppendLine opens it
                // again.
                if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
                    const qint64 size = file.size();
                    file.close();
                    ShrinkIfNeeded(size, when);
                    written = AppendLine(line);
                }
                // With 11 attempts and 100 ms pauses, a log that stays unwritable costs about one
                // second of waiting inside the lock.
                if (!written && attempt < kServiceLogAttempts && sleep) sleep(kServiceLogRetryMs);
            }
        }
        // onUnwritable is called after the lock is released.
        if (!written && onUnwritable) onUnwritable(line);
        return written;
    } catch (...) {
        return false;
    }
}

bool ServiceLog::AppendLine(const QString& line) {
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return false;
    const qint64 before = file.size();
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    // One write per line; a line that does not fully land is cut off again, so the file
    // never ends in half a line that the next one would be glued to.
    if (file.write(bytes) != bytes.size()) {
        // Truncates back to the size before the write.
        file.resize(before);
        return false;
    }
    return true;
}

void ServiceLog::ShrinkIfNeeded(qint64 size, const QDateTime& when) {
    const qint64 limit = Limit();
    // With the debug switch off, a 200000-byte log is shrunk to 150000 bytes, while a 199999-byte
    // log is left alone.
    if (size < limit) return;
    const qint64 keep = ServiceLogKeep(limit);
    const QString lockPath = QDir(directory_).filePath(kServiceLogLockName);
    QFile lock(lockPath);
    if (lock.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The lock file holds the time of the shrink in C-locale form.
        lock.write(QLocale::c().toString(when, QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "\r\n");
        lock.close();
    }
    // The "File Shrunk" note is appended only when the trimmer reports a shrink. The lock file is
    // removed either way.
    if (trimmer && trimmer(path_, limit, keep))
        AppendLine(FormatEventLogLine(when, QStringLiteral("File Shrunk to ") + QString::number(keep),
                                      kServiceLogTail));
    QFile::remove(lockPath);
}

} // namespace pv
