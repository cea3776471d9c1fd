#include "EventLog.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include <csignal>
#include <sys/resource.h>

namespace {

using pvtest::TempDir;

QDateTime At(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

TEST(EventLogLine, FixedPatternWhateverTheLocale) {
    const QLocale saved;
    // German and US keep other separators; Arabic (Egypt) and Persian also other digits.
    for (const char* locale : {"C", "de_DE", "en_US", "ar_EG", "fa_IR"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(pv::FormatEventLogLine(At(2026, 1, 5, 3, 4, 9), "F3.Scanner not found"),
                  QString("05/01 03:04:09: +F3.Scanner not found"))
            << locale;
        EXPECT_EQ(pv::FormatEventLogLine(At(2026, 12, 31, 23, 59, 58), ""), QString("31/12 23:59:58: +"))
            << locale;
    }
    QLocale::setDefault(saved);
}

TEST(EventLog, AppendsCrLfLinesAndKeepsEarlierContent) {
    TempDir config;
    pv::EventLog log(config.folder());
    EXPECT_TRUE(log.LogEventAt(At(2026, 3, 1, 8, 0, 0), "SF1.first"));
    config.write("event.log", config.read("event.log") + "written by an earlier run\r\n");
    EXPECT_TRUE(log.LogEventAt(At(2026, 3, 1, 8, 0, 1), "multi\r\nline\nmessage"));
    EXPECT_EQ(config.read("event.log"), QByteArray("01/03 08:00:00: +SF1.first\r\n"
                                                   "written by an earlier run\r\n"
                                                   "01/03 08:00:01: +multi line message\r\n"));
    EXPECT_TRUE(log.LogEvent("now"));
    EXPECT_TRUE(log.lastError().isEmpty());
}

TEST(EventLog, ListDropsItsOldestFiftyAtTheLimitWhileTheFileKeepsEveryLine) {
    TempDir config;
    pv::EventLog log(config.folder());
    for (int i = 1; i <= 150; ++i)
        log.LogEventAt(At(2026, 3, 1, 8, 0, 0), QString("line %1").arg(i));
    ASSERT_EQ(log.recentLines().size(), 150);
    EXPECT_TRUE(log.recentLines().first().endsWith("line 150"));

    log.LogEventAt(At(2026, 3, 1, 8, 0, 0), "line 151");
    ASSERT_EQ(log.recentLines().size(), 101);
    EXPECT_TRUE(log.recentLines().first().endsWith("line 151")) << "newest on top";
    EXPECT_TRUE(log.recentLines().last().endsWith(": +line 51")) << "lines 1 to 50 left the list";
    EXPECT_EQ(config.read("event.log").count("\r\n"), 151);
}

TEST(EventLog, UnwritableLogLosesTheLineNotTheCaller) {
    TempDir config;
    // A log that cannot be opened: its folder is gone.
    pv::EventLog gone(config.file("removed/"));
    EXPECT_FALSE(gone.LogEvent("S1.lost"));
    EXPECT_FALSE(gone.lastError().isEmpty());
    EXPECT_EQ(gone.recentLines().size(), 1) << "the window still shows the line";

    // A full disk: the log is a link to /dev/full, where every write fails with ENOSPC.
    ASSERT_TRUE(QFile::link("/dev/full", config.file("event.log")));
    pv::EventLog full(config.folder());
    EXPECT_FALSE(full.LogEvent("S2.lost"));
    EXPECT_TRUE(full.lastError().contains("event.log")) << full.lastError().toStdString();
}

// While it lives, the file size limit of this process is `bytes`; a write beyond it
// fails part-way (SIGXFSZ ignored), as on a disk that fills during the write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(EventLog, WriteCutShortLeavesNoHalfLine) {
    TempDir config;
    pv::EventLog log(config.folder());
    ASSERT_TRUE(log.LogEventAt(At(2026, 3, 1, 8, 0, 0), "whole"));
    const QByteArray before = config.read("event.log");
    {
        const FileSizeLimit limit(before.size() + 10);
        EXPECT_FALSE(log.LogEventAt(At(2026, 3, 1, 8, 0, 1), "this line does not fit into ten bytes"));
    }
    EXPECT_EQ(config.read("event.log"), before);
    EXPECT_TRUE(log.LogEventAt(At(2026, 3, 1, 8, 0, 2), "next"));
    EXPECT_EQ(config.read("event.log"), before + "01/03 08:00:02: +next\r\n");
}

// A log of `lines` lines of `lineLength` bytes each (CR LF included), numbered,
// followed by `tail` (which may be a partial line).
QByteArray MakeLog(int lines, int lineLength, const QByteArray& tail = {}) {
    QByteArray log;
    log.reserve(qsizetype(lines) * lineLength + tail.size());
    for (int i = 0; i < lines; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(8, '0') + ' ';
        line += QByteArray(lineLength - line.size() - 2, 'x') + "\r\n";
        log += line;
    }
    return log + tail;
}

struct TrimCase {
    const char* what;
    QByteArray log;
    bool trimmed;
    qsizetype keptFrom; // offset in the original where the kept text starts
};

TEST(TrimEventLog, TrimsAtTheLimitToWholeLines) {
    const TrimCase cases[] = {
        // At the limit the trim starts at offset 0, a line start: the first line goes too.
        {"exactly the limit", MakeLog(10'000, 100), true, 100},
        {"one byte below the limit", MakeLog(10'000, 100).chopped(1), false, 0},
        // 1,000,130 bytes: the window starts at offset 130, inside line 1; line 2 starts at 200.
        {"cut inside a line", MakeLog(10'001, 100, "last line without its end"), true, 200},
        {"long lines", MakeLog(3, 400'000), true, 400'000},
        {"one line without line feed", QByteArray(1'000'001, 'x'), true, 1'000'001},
    };
    for (const TrimCase& c : cases) {
        TempDir config;
        config.write("event.log", c.log);
        EXPECT_EQ(pv::TrimEventLog(config.file("event.log")), c.trimmed) << c.what;
        const QByteArray after = config.read("event.log");
        EXPECT_EQ(after, c.log.mid(c.keptFrom)) << c.what;
        if (c.trimmed && !after.isEmpty()) {
            EXPECT_EQ(c.log.at(c.keptFrom - 1), '\n') << c.what << ": the result starts at a line start";
            EXPECT_LE(after.size(), pv::kEventLogTrimLimit) << c.what;
        }
        EXPECT_EQ(config.entries(), QStringList{"event.log"}) << c.what << ": no temporary file left";
    }
}

TEST(TrimEventLog, MissingLogIsLeftAlone) {
    TempDir config;
    EXPECT_FALSE(pv::TrimEventLog(config.file("event.log")));
    EXPECT_TRUE(config.entries().isEmpty());
}

TEST(TrimEventLog, LoggingGoesOnAfterTheTrim) {
    TempDir config;
    config.write("event.log", MakeLog(10'000, 100));
    ASSERT_TRUE(pv::TrimEventLog(config.file("event.log")));
    pv::EventLog log(config.folder());
    ASSERT_TRUE(log.LogEventAt(At(2026, 3, 1, 8, 0, 0), "after trim"));
    EXPECT_TRUE(config.read("event.log").endsWith("x\r\n01/03 08:00:00: +after trim\r\n"));
}

} // namespace
