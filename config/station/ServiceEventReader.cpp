/*
 * Reads the tail of the service log and returns the lines added since the previous call. The
 * bookmark, kept in lastSeen_, is the newest line with a readable time. ParseLogLineTime supplies
 * the year that log lines lack and decides which lines qualify as a bookmark.
 */
#include "ServiceEventReader.h"

#include "ServiceLog.h"
#include "StringManip.h"

#include <QDir>
#include <QFile>

namespace pv {

double ParseLogLineTime(const QString& line, const QDate& today) {
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A line qualifies only when its first word holds "/" and its second word has exactly two ":".
    if (words.size() < 2 || !words[0].contains(QLatin1Char('/')) || words[1].count(QLatin1Char(':')) != 2)
        return kNoDate;
    const QString& dayMonth = words[0];
    int year = today.year();
    DateReading reading;
    reading.currentYear = year;
    // The date is first tried in the current year and moved back a year if it falls after the end
    // of today. For example, "31/12" read on 1 January 2025 is later than 2 January 00:00, so 2024
    // is used.
    if (QDate::isLeapYear(year) || dayMonth != QLatin1String("29/02")) {
        const double date = ParseFreeDate(dayMonth + QLatin1Char('/') + QString::number(year), reading);
        const double tomorrow = DaysFromDateTime(QDateTime(today.addDays(1), QTime(0, 0)));
        if (date != kNoDate && date > tomorrow) --year;
    } else {
        // 29/02 outside a leap year is given the year before without a trial parse.
        --year;
    }
    return ParseFreeDate(dayMonth + QLatin1Char('/') + QString::number(year) + QLatin1Char(' ') + words[1],
                         reading);
}

ServiceEventReader::ServiceEventReader(QString configurationDirectory)
    : path_(QDir(configurationDirectory).filePath(kServiceLogName)) {}

QString ServiceEventReader::ReadNewServiceEvents(bool serviceInstalled, const QDate& today) {
    return NewLines(serviceInstalled, today).join(QStringLiteral("\r\n"));
}

QStringList ServiceEventReader::NewLines(bool serviceInstalled, const QDate& today) {
    if (!serviceInstalled) return {};
    QFile file(path_);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable log forgets the bookmark, so the next readable call only notes where the
        // log ends.
        lastSeen_.clear();
        return {};
    }
    const qint64 size = file.size();
    // Only the last kServiceLogReadWindow bytes are read; a 500000-byte log is read from byte
    // 299999.
    const qint64 start = size > kServiceLogReadWindow ? size - kServiceLogReadWindow : 0;
    QByteArray bytes;
    if (file.seek(start)) bytes = file.read(size - start);
    file.close();

    QStringList lines;
    for (const QByteArray& piece : bytes.split('\n')) {
        QByteArray line = piece;
        if (line.endsWith('\r')) line.chop(1);
        lines << QString::fromUtf8(line);
    }
    // What follows the last line end is a line still being written (or nothing).
    lines.removeLast();
    // Read from the middle of the log, the first line may be cut.
    const bool firstMayBeCut = start > 0;

    QString newest;
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (ParseLogLineTime(lines[i], today) != kNoDate) {
            newest = lines[i];
            break;
        }
    const QString previous = lastSeen_;
    lastSeen_ = newest;
    // The first call, and any call after a read failure, only records the bookmark.
    if (previous.isEmpty()) return {};
    const qsizetype at = lines.indexOf(previous);
    if (at >= 0) return lines.mid(at + 1);
    // If the bookmark is no longer in the window, every line read is returned, apart from a first
    // line that may be cut.
    if (firstMayBeCut && !lines.isEmpty()) lines.removeFirst();
    return lines;
}

} // namespace pv
