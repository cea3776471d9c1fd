/*
 * Keeps the process's log text in one buffer guarded by one mutex. Log stamps and appends each
 * message; once a minute has passed since lastFlush_, FlushLocked writes part of the buffer to the
 * day's file. FlushAll writes everything out, and LogPage renders the buffer as HTML. The injected
 * clock supplies each timestamp and the date used in the file name.
 */
#include "ConverterLog.h"

#include "StringManip.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace pv {
namespace {

// The date-time epoch: the first message is always more than a minute later.
QDateTime Epoch() {
    // lastFlush_ starts at this date, so the first Log call finds far more than 60 seconds elapsed
    // and flushes at once.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString Escaped(const QString& text) {
    QString html = text.toHtmlEscaped();
    // Only the escaped form of "<br>" is restored, in any case, so messages keep their line breaks
    // while any other markup shows as text.
    html.replace(QLatin1String("&lt;br&gt;"), QLatin1String("<br>"), Qt::CaseInsensitive);
    return html;
}

} // namespace

ConverterLog::ConverterLog(Clock clock) : clock_(std::move(clock)), lastFlush_(Epoch()) {}

ConverterLog& ConverterLog::Instance() {
    static ConverterLog log;
    return log;
}

void ConverterLog::SetLogFolder(const QString& folder) {
    QMutexLocker lock(&mutex_);
    folder_ = WithTrailingSlash(folder);
}

QString ConverterLog::LogFolder() const {
    QMutexLocker lock(&mutex_);
    return folder_;
}

QString ConverterLog::LogFileName(const QDate& date) {
    return QStringLiteral("pngbridge") + date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

void ConverterLog::Log(const QString& message) {
    QMutexLocker lock(&mutex_);
    const QDateTime now = clock_();
    buffer_ += now.toString(QStringLiteral("HH:mm:ss:zzz ")) + message + QStringLiteral("\r\n");
    // The absolute value means a clock set back by a minute or more also triggers a flush.
    const qint64 seconds = std::abs(lastFlush_.msecsTo(now)) / 1000;
    if (seconds < 60) return;
    FlushLocked(now);
}

void ConverterLog::FlushLocked(const QDateTime& now) {
    // For example, with a 101-character buffer, half is 50 and head is the first 49 characters. If
    // those hold a CR, the buffer keeps only index 49 onward.
    const qsizetype half = buffer_.size() / 2;
    const QString head = buffer_.left(std::max<qsizetype>(half - 1, 0));
    if (head.contains(QLatin1Char('\r'))) buffer_ = buffer_.mid(std::max<qsizetype>(half - 1, 0));

    if (!folder_.isEmpty() && QDir(folder_).exists()) {
        QFile file(folder_ + LogFileName(now.date()));
        // If the append open fails, a truncating open is tried next.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write((head + QStringLiteral("\r\n")).toUtf8());
            file.close();
        }
    }
    // lastFlush_ advances even when nothing was written, so a missing folder does not lead to a
    // write attempt on every message.
    lastFlush_ = now;
}

void ConverterLog::FlushAll() {
    QMutexLocker lock(&mutex_);
    const QDateTime now = clock_();
    if (!buffer_.isEmpty() && !folder_.isEmpty() && QDir(folder_).exists()) {
        QFile file(folder_ + LogFileName(now.date()));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(buffer_.toUtf8());
    }
    buffer_.clear();
    lastFlush_ = now;
}

QString ConverterLog::Buffer() const {
    QMutexLocker lock(&mutex_);
    return buffer_;
}

QString ConverterLog::LogPage() const {
    QString folder, buffer;
    {
        QMutexLocker lock(&mutex_);
        folder = folder_;
        buffer = buffer_;
    }
    const QString status =
        QDir(folder).exists() && !folder.isEmpty()
            ? QStringLiteral("Logging to : ") + folder
            : QStringLiteral("Logging to Memory. Log folder %1 does not exist").arg(folder);
    return QStringLiteral("<html><body><h1>Pagevane PngBridge Log</h1><p>%1</p><pre>%2</pre></body></html>")
        .arg(Escaped(status), Escaped(buffer));
}

} // namespace pv
