// libFuzzer target: the station's reader of the storage service's log (ServiceEventReader,
// ParseLogLineTime). The input is the log as the station first sees it, a 0 byte, then what
// the service appends before the next look. Invariants: no line is returned that is not a
// whole line of the log; once the reader has a line to start from, every whole line
// appended is returned, at the end, in order; a line's time is never after the end of today.

#include "FuzzSupport.h"
#include "ServiceEventReader.h"
#include "ServiceLog.h"
#include "StringManip.h"

#include <QDir>
#include <QFile>

namespace {

QStringList WholeLines(const QByteArray& bytes) {
    QStringList lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        lines << QString::fromUtf8(line);
    }
    lines.removeLast(); // after the last line end: not a whole line
    return lines;
}

void WriteLog(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QFile file(path);
    if (!file.open(mode)) pvfuzz::Fail("open the log", path);
    file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    QByteArray rest = pvfuzz::Bytes(data, size);
    const QByteArray before = pvfuzz::TakeField(rest);
    const QByteArray appended = rest;
    const QDate today(2027, 1, 1);

    const QString folder = pvfuzz::ScratchFolder();
    const QString path = QDir(folder).filePath(pv::kServiceLogName);
    WriteLog(path, before, QIODevice::WriteOnly | QIODevice::Truncate);
    pv::ServiceEventReader reader(folder);
    PV_FUZZ_CHECK(reader.NewLines(true, today).isEmpty(), QStringLiteral("the first look returns nothing"));
    const bool hasStart = !reader.LastSeenLine().isEmpty();

    WriteLog(path, appended, QIODevice::WriteOnly | QIODevice::Append);
    const QStringList lines = reader.NewLines(true, today);
    const QStringList whole = WholeLines(before + appended);
    for (const QString& line : lines)
        PV_FUZZ_CHECK(whole.contains(line), QStringLiteral("not a whole line of the log: \"%1\"").arg(line));

    // Lines appended after a line end of the first look are new lines; all of them come back.
    if (hasStart && (before.isEmpty() || before.endsWith('\n'))) {
        const QStringList added = WholeLines(appended);
        PV_FUZZ_CHECK(lines.size() >= added.size() && lines.mid(lines.size() - added.size()) == added,
                      QStringLiteral("appended %1 lines, returned %2").arg(added.size()).arg(lines.size()));
    }

    const double endOfToday = pv::DaysFromDateTime(QDateTime(today.addDays(1), QTime(0, 0)));
    for (const QString& line : whole) {
        const double time = pv::ParseLogLineTime(line, today);
        PV_FUZZ_CHECK(time == pv::kNoDate || time < endOfToday,
                      QStringLiteral("\"%1\" read as %2").arg(line).arg(time, 0, 'f', 6));
    }
    QFile::remove(path);
    return 0;
}
