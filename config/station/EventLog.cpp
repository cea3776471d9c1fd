#include "EventLog.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace pv {

namespace {
const QString kEventLogName = QStringLiteral("event.log");
}

QString FormatEventLogLine(const QDateTime& when, const QString& message, QStringView tail) {
    // The C locale keeps ASCII digits; the separators are literal in the pattern.
    return QLocale::c().toString(when, QStringLiteral("dd/MM hh:mm:ss")) + tail.toString() + message;
}

EventLog::EventLog(QString configurationDirectory)
    : path_(QDir(configurationDirectory).filePath(kEventLogName)) {}

bool EventLog::LogEvent(const QString& message) noexcept {
    return LogEventAt(QDateTime::currentDateTime(), message);
}

bool EventLog::LogEventAt(const QDateTime& when, const QString& message) noexcept {
    try {
        // One message is one line: line breaks inside it (driver error texts carry
        // them) become blanks, so every line of the file starts with its time.
        QString text = message;
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString line = FormatEventLogLine(when, text);
        AddToList(line);
        return AppendToFile(line);
    } catch (...) {
        lastError_ = QStringLiteral("the event log line could not be formed");
        return false;
    }
}

void EventLog::AddToList(const QString& line) {
    if (recent_.size() >= kEventLogListLimit)
        recent_.remove(recent_.size() - kEventLogListDrop, kEventLogListDrop);
    recent_.prepend(line);
}

bool EventLog::AppendToFile(const QString& line) {
    QFile file(path_);
    // Unbuffered, so that write() reports what really reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        lastError_ = QStringLiteral("cannot open %1: %2").arg(path_, file.errorString());
        return false;
    }
    const qint64 before = file.size();
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    // One write per line; when it does not fully land, cut the file back so that it
    // never ends in half a line that the next message would be glued to.
    const bool written = file.write(bytes) == bytes.size();
    if (!written) {
        lastError_ = QStringLiteral("cannot write %1: %2").arg(path_, file.errorString());
        file.resize(before);
        return false;
    }
    lastError_.clear();
    return true;
}

bool TrimEventLog(const QString& path, qint64 limit, qint64 keep) {
    if (limit <= 0) return false;
    if (keep <= 0 || keep > limit) keep = limit;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const qint64 size = file.size();
    if (size < limit) return false;
    // Start `keep` bytes before the end and keep what follows the next line feed.
    if (!file.seek(size - keep)) return false;
    const QByteArray window = file.read(keep);
    if (window.size() != keep) return false;
    file.close();
    const qsizetype lineFeed = window.indexOf('\n');
    const QByteArray kept = lineFeed < 0 ? QByteArray() : window.mid(lineFeed + 1);
    return WriteFileAtomic(path, kept).ok;
}

} // namespace pv
