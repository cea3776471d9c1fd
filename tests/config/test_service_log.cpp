// The storage service's log "svcevent.log": the writer with its shrink rules and the
// station's reader of new lines.
#include "EventLog.h"
#include "ServiceEventReader.h"
#include "ServiceLog.h"
#include "StringManip.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <thread>

namespace {

using pvtest::TempDir;

QDateTime At(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// A log of exactly `size` bytes of whole CR LF lines, each a proper service log line.
QByteArray FilledLog(qint64 size) {
    QByteArray log;
    int n = 0;
    while (log.size() < size) {
        QByteArray line = "01/03 08:00:00 +filler line " + QByteArray::number(++n);
        const qint64 room = size - log.size();
        // The last line is padded with 'x' so the log ends at exactly size bytes. With 60 bytes
        // left and a 32-byte line, 60 < 74, so 26 'x' are added and line plus CR LF fill the 60
        // bytes. Every line therefore stays under about 75 bytes.
        if (room < line.size() + 2 + 40) line += QByteArray(room - line.size() - 2, 'x');
        log += line + "\r\n";
    }
    return log;
}

// The stamp must read "dd/MM hh:mm:ss +" in ASCII digits under every default locale, including
// ones with other digits. The default is restored at the end.
TEST(ServiceLogLine, TimeThenBlankPlusWhateverTheLocale) {
    const QLocale saved;
    for (const char* locale : {"C", "de_DE", "en_US", "fi_FI", "ar_EG", "fa_IR"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        TempDir config;
        pv::ServiceLog log(config.folder());
        ASSERT_TRUE(log.LogEventAt(At(2026, 3, 12, 14, 5, 9), "Storage Thread terminating."));
        EXPECT_EQ(config.read("svcevent.log"), QByteArray("12/03 14:05:09 +Storage Thread terminating.\r\n"))
            << locale;
        // The written line must parse back, with the next day given as today.
        EXPECT_NE(pv::ParseLogLineTime(QString::fromUtf8(config.read("svcevent.log").trimmed()),
                                       QDate(2026, 3, 13)),
                  pv::kNoDate)
            << locale;
    }
    QLocale::setDefault(saved);
}

// The normal limit is 200000 bytes. Reaching it cuts the log to at most the last 150000 bytes,
// starting at a whole line, and then writes "File Shrunk to" before the new line. Debug mode
// doubles both figures.
TEST(ServiceLog, ShrinksAtItsLimitToTheLastQuarterThreeWholeLines) {
    struct Case {
        const char* what;
        bool debug;
        qint64 size;
        bool shrunk;
    };
    const Case cases[] = {
        {"one byte below the limit", false, 199999, false},
        {"at the limit", false, 200000, true},
        {"above the limit", false, 250000, true},
        {"debug: the old limit is no limit", false, 0, false},
        {"debug: one byte below the doubled limit", true, 399999, false},
        {"debug: at the doubled limit", true, 400000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir config;
        // Size 0 stands for a 200000-byte log written with debug on, which must not shrink under
        // the doubled limit.
        const QByteArray old = FilledLog(c.size == 0 ? 200000 : c.size);
        config.write("svcevent.log", old);
        pv::ServiceLog log(config.folder());
        log.SetDebug(c.debug || c.size == 0);
        ASSERT_TRUE(log.LogEventAt(At(2026, 3, 12, 14, 5, 9), "the new message"));
        const QByteArray now = config.read("svcevent.log");
        EXPECT_FALSE(QFileInfo::exists(config.file("svcevent.log.lck")));
        if (!c.shrunk) {
            EXPECT_EQ(now, old + "12/03 14:05:09 +the new message\r\n");
            continue;
        }
        const qint64 keep = c.debug ? 300000 : 150000;
        const QByteArray tail = "12/03 14:05:09 +File Shrunk to " + QByteArray::number(keep) +
                                "\r\n12/03 14:05:09 +the new message\r\n";
        ASSERT_TRUE(now.endsWith(tail));
        const QByteArray kept = now.left(now.size() - tail.size());
        EXPECT_LE(kept.size(), keep);
        // The cut drops only the partial line at its start, and every filler line is far under 200
        // bytes.
        EXPECT_GT(kept.size(), keep - 200) << "no more than the cut line is dropped";
        EXPECT_TRUE(old.endsWith(kept)) << "the kept part is the old log's tail";
        EXPECT_TRUE(kept.startsWith("01/03 08:00:00 +filler line ")) << "the tail starts a line";
    }
}

TEST(ServiceLog, AShrinkThatFailsKeepsTheLogAndStillAppends) {
    TempDir config;
    const QByteArray old = FilledLog(200000);
    config.write("svcevent.log", old);
    pv::ServiceLog log(config.folder());
    bool lockSeen = false;
    // trimmer replaces the shrink step and gets the path, limit and keep figures. Returning false
    // reports a failed shrink, after which the log must stay as it was and still receive the line.
    log.trimmer = [&](const QString&, qint64 limit, qint64 keep) {
        EXPECT_EQ(limit, 200000);
        EXPECT_EQ(keep, 150000);
        // While shrinking, the lock file names the time.
        lockSeen = config.read("svcevent.log.lck") == "2026-03-12 14:05:09\r\n";
        return false;
    };
    ASSERT_TRUE(log.LogEventAt(At(2026, 3, 12, 14, 5, 9), "the new message"));
    EXPECT_TRUE(lockSeen);
    EXPECT_EQ(config.read("svcevent.log"), old + "12/03 14:05:09 +the new message\r\n");
    EXPECT_FALSE(QFileInfo::exists(config.file("svcevent.log.lck")));
}

// A lock file left from before does not block writing; the next line removes it.
TEST(ServiceLog, AStaleLockFileIsRemovedByTheNextLine) {
    TempDir config;
    config.write("svcevent.log.lck", "2026-03-12 14:05:09\r\n");
    pv::ServiceLog log(config.folder());
    ASSERT_TRUE(log.logEvent("x"));
    EXPECT_FALSE(QFileInfo::exists(config.file("svcevent.log.lck")));
}

// Replacing sleep records the waits instead of pausing. After 11 failed opens (10 waits of 100
// ms), LogEventAt returns false and onUnwritable gets the formatted line without CR LF.
TEST(ServiceLog, ALineUnwritableAfterElevenAttemptsGoesToTheFallback) {
    TempDir config;
    // A folder in the log's place: no attempt can open it, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(config.file("svcevent.log")));
    pv::ServiceLog log(config.folder());
    std::vector<int> waits;
    log.sleep = [&](int ms) { waits.push_back(ms); };
    QStringList fallback;
    log.onUnwritable = [&](const QString& line) { fallback << line; };
    EXPECT_FALSE(log.LogEventAt(At(2026, 3, 12, 14, 5, 9), "SQL Server connection failed with: gone"));
    EXPECT_EQ(waits, std::vector<int>(10, 100)) << "11 attempts, 100 ms apart";
    EXPECT_EQ(fallback, QStringList{"12/03 14:05:09 +SQL Server connection failed with: gone"});
}

// The log starts 1000 bytes under the limit, so two threads of 3000 lines each force repeated
// shrinks. Every line must still match one of the three whole forms, and each writer's last line
// must be there.
TEST(ServiceLog, TwoWritersAcrossShrinksTearNoLine) {
    TempDir config;
    config.write("svcevent.log", FilledLog(199000));
    pv::ServiceLog log(config.folder());
    constexpr int kLines = 3000;
    auto writer = [&log](const char* who) {
        for (int i = 1; i <= kLines; ++i)
            log.logEvent(
                QStringLiteral("%1 line %2 %3").arg(QLatin1String(who)).arg(i).arg(QString(40, u'.')));
    };
    std::thread control(writer, "control");
    std::thread store(writer, "store");
    control.join();
    store.join();
    const QByteArray all = config.read("svcevent.log");
    ASSERT_TRUE(all.endsWith("\r\n"));
    // chopped(2) removes the final CR LF so that the split gives no empty last element.
    const QStringList lines = QString::fromUtf8(all.chopped(2)).split(QStringLiteral("\r\n"));
    static const QRegularExpression shape(
        QStringLiteral("^\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\+(filler line \\d+x*|File Shrunk to 150000|"
                       "(control|store) line \\d+ \\.{40})$"));
    int shrinks = 0;
    for (const QString& line : lines) {
        ASSERT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
        if (line.contains("File Shrunk to")) ++shrinks;
    }
    EXPECT_GE(shrinks, 1);
    EXPECT_LE(all.size(), 200000);
    for (const char* who : {"control", "store"})
        EXPECT_TRUE(all.contains(QByteArray(who) + " line " + QByteArray::number(kLines) + " ")) << who;
}

// The stamp has no year. The year is today's if the date exists in it and is at most one day
// ahead, otherwise the year before; if neither year has the date, the result is kNoDate. So on
// 13/12/2026, 14/12 is 2026 and 15/12 is 2025. 29/02 read in 2026 gives kNoDate, because neither
// 2026 nor 2025 has that day.
TEST(ParseLogLineTime, ReadsTheYearlessStamp) {
    struct Case {
        const char* line;
        QDate today;
        QDateTime expected; // invalid: kNoDate
    };
    const Case cases[] = {
        {"12/03 14:05:09 +Storage Thread terminating.", QDate(2026, 3, 12), At(2026, 3, 12, 14, 5, 9)},
        {"31/12 23:59:58 +late", QDate(2027, 1, 1), At(2026, 12, 31, 23, 59, 58)},
        {"14/12 00:00:01 +tomorrow is still this year", QDate(2026, 12, 13), At(2026, 12, 14, 0, 0, 1)},
        {"15/12 08:00:00 +after tomorrow is last year", QDate(2026, 12, 13), At(2025, 12, 15, 8, 0, 0)},
        {"29/02 10:00:00 +leap day", QDate(2028, 3, 1), At(2028, 2, 29, 10, 0, 0)},
        {"29/02 10:00:00 +no leap day this year nor last", QDate(2026, 3, 1), QDateTime()},
        {"29/02 10:00:00 +last year's leap day", QDate(2029, 1, 5), At(2028, 2, 29, 10, 0, 0)},
        {"12/03 14:05:09: +the station's form is not the service's", QDate(2026, 3, 12), QDateTime()},
        {"12.03 14:05:09 +other separator", QDate(2026, 3, 12), QDateTime()},
        {"12/03 14.05.09 +other separator", QDate(2026, 3, 12), QDateTime()},
        {"12/03 14:05 +no seconds", QDate(2026, 3, 12), QDateTime()},
        {"text without a stamp", QDate(2026, 3, 12), QDateTime()},
        {"", QDate(2026, 3, 12), QDateTime()},
        {"45/13 14:05:09 +no such day", QDate(2026, 3, 12), QDateTime()},
    };
    for (const Case& c : cases) {
        const double got = pv::ParseLogLineTime(QString::fromLatin1(c.line), c.today);
        if (!c.expected.isValid())
            EXPECT_EQ(got, pv::kNoDate) << c.line;
        else
            EXPECT_EQ(pv::DateTimeFromDays(got), c.expected) << c.line;
    }
}

// Append adds bytes the way the service would. Read reports the service as installed and fixes
// today's date.
class ServiceEventReaderTest : public ::testing::Test {
protected:
    void Append(const QByteArray& bytes) {
        QFile f(config.file("svcevent.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(bytes);
    }
    QString Read() { return reader.ReadNewServiceEvents(true, QDate(2026, 3, 12)); }
    TempDir config;
    pv::ServiceEventReader reader{config.folder()};
};

// A missing log gives nothing, and the first look at a log only records its last line. Later calls
// return the lines after that one, joined by CR LF with none at the end. Passing false returns
// nothing.
TEST_F(ServiceEventReaderTest, FirstCallEmptyThenExactlyTheNewLines) {
    EXPECT_EQ(Read(), QString()) << "no log yet";
    Append("12/03 08:00:00 +one\r\n12/03 08:00:01 +two\r\n");
    EXPECT_EQ(Read(), QString()) << "the first look only notes the end";
    EXPECT_EQ(reader.LastSeenLine(), QString("12/03 08:00:01 +two"));
    EXPECT_EQ(Read(), QString()) << "nothing new";
    Append("12/03 08:00:02 +three\r\n12/03 08:00:03 +four\r\n");
    EXPECT_EQ(Read(), QString("12/03 08:00:02 +three\r\n12/03 08:00:03 +four"));
    EXPECT_EQ(Read(), QString());
    EXPECT_EQ(reader.ReadNewServiceEvents(false, QDate(2026, 3, 12)), QString()) << "service not installed";
}

// A last line with no CR LF is neither returned nor recorded. It comes back whole on the next
// call, once completed.
TEST_F(ServiceEventReaderTest, ALastLineStillBeingWrittenWaitsForTheNextCall) {
    Append("12/03 08:00:00 +one\r\n");
    Read();
    Append("12/03 08:00:01 +two\r\n12/03 08:00:02 +thr");
    EXPECT_EQ(Read(), QString("12/03 08:00:01 +two"));
    Append("ee\r\n12/03 08:00:03 +four\r\n");
    EXPECT_EQ(Read(), QString("12/03 08:00:02 +three\r\n12/03 08:00:03 +four"))
        << "the half line as last seen would have returned the whole log";
}

// The "before" line survives in the kept tail after the shrink, so only the two lines written
// after it come back.
TEST_F(ServiceEventReaderTest, ALogShrunkByTheServiceGivesOnlyTheNewLines) {
    config.write("svcevent.log", FilledLog(199990));
    pv::ServiceLog log(config.folder());
    ASSERT_TRUE(log.LogEventAt(At(2026, 3, 12, 9, 0, 0), "before"));
    Read();
    ASSERT_TRUE(log.LogEventAt(At(2026, 3, 12, 9, 0, 1), "shrinks the log"));
    ASSERT_TRUE(config.read("svcevent.log").contains("File Shrunk to 150000"));
    EXPECT_EQ(Read(), QString("12/03 09:00:01 +File Shrunk to 150000\r\n12/03 09:00:01 +shrinks the log"));
}

// When the last line seen no longer appears, the whole log is returned.
TEST_F(ServiceEventReaderTest, ALogThatLostTheLastSeenLineIsReadWhole) {
    Append("12/03 08:00:00 +one\r\n");
    Read();
    config.write("svcevent.log", "12/03 09:00:00 +a new log\r\n12/03 09:00:01 +second\r\n");
    EXPECT_EQ(Read(), QString("12/03 09:00:00 +a new log\r\n12/03 09:00:01 +second"));
}

// From a long log the reader returns a part starting at a whole line, so every returned line
// carries a valid stamp and the last one is the newest.
TEST_F(ServiceEventReaderTest, ReadFromTheMiddleOfALongLogTheCutFirstLineIsDropped) {
    Append("12/03 08:00:00 +one\r\n");
    Read();
    config.write("svcevent.log", FilledLog(300000) + "12/03 09:00:00 +last\r\n");
    const QStringList lines = Read().split("\r\n");
    EXPECT_EQ(lines.last(), QString("12/03 09:00:00 +last"));
    for (const QString& line : lines)
        EXPECT_NE(pv::ParseLogLineTime(line, QDate(2026, 3, 12)), pv::kNoDate) << line.toStdString();
}

} // namespace
