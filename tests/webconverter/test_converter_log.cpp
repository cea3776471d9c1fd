// The converter log: what a flush writes and keeps, when it happens (with an
// injected clock), the daily file, a missing folder and the log page.

#include "ConverterLog.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Drives ConverterLog with a clock that reads the fixture's own time, so Advance moves the log's
// time without waiting. Each Log adds a timestamped entry ending in CR LF to the buffer. A flush
// happens on the first entry, and after that only once 60 seconds have passed since the last
// flush. A flush writes the first n/2 - 1 characters of an n-character buffer to that day's file,
// followed by CR LF. It drops that head from the buffer only when the head holds a CR. PrintTo,
// placed in Qt's namespace so lookup finds it, makes failed QString comparisons print as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using pv::ConverterLog;

namespace {

class ConverterLogTest : public ::testing::Test {
protected:
    QDateTime now{QDate(2024, 3, 5), QTime(10, 0, 0)};
    // The clock captures this and returns now on every call, so assigning now or calling Advance
    // changes the time of the next entry and the next flush check.
    ConverterLog log{[this] { return now; }};
    pvtest::TempDir dir;

    // Each test starts logging into its own temporary folder, whose folder() form ends in a slash.
    void SetUp() override { log.SetLogFolder(dir.folder()); }
    QString FileText(const QDate& date) const {
        return QString::fromUtf8(dir.read(ConverterLog::LogFileName(date)));
    }
    QString Today() const { return FileText(now.date()); }
    void Advance(int seconds) { now = now.addSecs(seconds); }
};

TEST_F(ConverterLogTest, FlushesAtOnceThenOnlyAfterSixtySeconds) {
    log.Log(QStringLiteral("first"));
    // "10:00:00:000 first\r\n" is 20 characters: the head is the first 9.
    EXPECT_EQ(Today(), QStringLiteral("10:00:00:\r\n"));
    EXPECT_EQ(log.Buffer(), QStringLiteral("10:00:00:000 first\r\n")) << "no CR in the head: kept whole";

    Advance(59);
    log.Log(QStringLiteral("second"));
    EXPECT_EQ(Today(), QStringLiteral("10:00:00:\r\n")) << "59 s after the flush: memory only";

    // One more second reaches 60 since the 10:00:00 flush, so the third entry triggers the next
    // write.
    Advance(1);
    log.Log(QStringLiteral("third"));
    EXPECT_NE(Today(), QStringLiteral("10:00:00:\r\n")) << "60 s after the flush: written";
}

TEST_F(ConverterLogTest, AHundredCharacterBufferWritesFortyNineAndKeepsTheRest) {
    log.Log(QStringLiteral("A")); // 16 characters, flushed at once and kept whole
    Advance(60);
    log.Log(QString(69, QLatin1Char('m'))); // 13 + 69 + 2 = 84: the buffer is 100
    const QString text = QStringLiteral("10:00:00:000 A\r\n") + QStringLiteral("10:01:00:000 ") +
                         QString(69, QLatin1Char('m')) + QStringLiteral("\r\n");
    ASSERT_EQ(text.size(), 100);
    // There are two flushes here. The first, over 16 characters, wrote 16/2 - 1 = 7, "10:00:0",
    // and kept the buffer whole. The second, over 100, wrote 49, and the CR at index 14 in that
    // head let the head be dropped.
    EXPECT_EQ(Today(), QStringLiteral("10:00:0\r\n") + text.left(49) + QStringLiteral("\r\n"));
    EXPECT_EQ(log.Buffer(), text.mid(49));
}

TEST_F(ConverterLogTest, ALongFirstEntryIsWrittenAgainAtTheNextFlush) {
    const QString message(200, QLatin1Char('x'));
    // The 106-character head holds no CR, so the entry stays whole. The next flush covers 215 + 16
    // = 231 characters, and its 114-character head begins with the same 106.
    log.Log(message); // 215 characters, no CR in the first 106
    const QString firstHead = (QStringLiteral("10:00:00:000 ") + message).left(106);
    EXPECT_EQ(Today(), firstHead + QStringLiteral("\r\n"));
    EXPECT_EQ(log.Buffer().size(), 215);
    Advance(60);
    log.Log(QStringLiteral("y"));
    EXPECT_TRUE(Today().startsWith(firstHead + QStringLiteral("\r\n") + firstHead));
}

TEST_F(ConverterLogTest, AFlushAfterMidnightWritesTheNewDaysFile) {
    // The first entry flushes at 23:59:30 into the 5 March file. 61 seconds later the clock reads
    // 00:00:31 on the 6th, past the 60-second mark, so the second flush opens that day's file.
    now = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 30));
    log.Log(QStringLiteral("late"));
    Advance(61);
    log.Log(QStringLiteral("early"));
    EXPECT_FALSE(FileText(QDate(2024, 3, 5)).isEmpty());
    EXPECT_FALSE(FileText(QDate(2024, 3, 6)).isEmpty());
    EXPECT_EQ(ConverterLog::LogFileName(QDate(2024, 3, 5)), QStringLiteral("pngbridge2024-03-05.log"));
}

TEST_F(ConverterLogTest, AMissingFolderStillTrimsAndThePageSaysSo) {
    const QString missing = dir.folder() + QStringLiteral("nolog/");
    log.SetLogFolder(missing);
    log.Log(QStringLiteral("one"));
    Advance(60);
    log.Log(QStringLiteral("two"));
    // Flush timing and trimming still run against the missing folder, so only the file write is
    // skipped.
    EXPECT_EQ(dir.entries(), QStringList()) << "nothing written";
    // "10:00:00:000 one\r\n" + "10:01:00:000 two\r\n" is 36 characters: the head of 17
    // holds a CR, so the buffer keeps the rest, from the first entry's LF on.
    EXPECT_EQ(log.Buffer(), QStringLiteral("\n10:01:00:000 two\r\n")) << "trimmed as with a folder";
    EXPECT_TRUE(log.LogPage().contains(QStringLiteral("Logging to Memory. Log folder ") + missing +
                                       QStringLiteral(" does not exist")));
    log.SetLogFolder(dir.path()); // without the trailing "/": one is added
    EXPECT_TRUE(
        log.LogPage().contains(QStringLiteral("<p>Logging to : ") + dir.folder() + QStringLiteral("</p>")));
}

TEST_F(ConverterLogTest, ThePageShowsTheBufferEscapedWithItsLineBreaks) {
    // The message carries a script tag and a literal <br>. The page must escape the first and
    // leave the second as markup.
    log.Log(QStringLiteral(
        "Non-existent Image requested: /getimage?filename=<script>alert(1)</script><br> Redirect TO:x"));
    const QString page = log.LogPage();
    EXPECT_TRUE(page.startsWith(QStringLiteral("<html><body><h1>Pagevane PngBridge Log</h1><p>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</pre></body></html>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;<br> Redirect TO:x")));
}

TEST(ConverterLogThreads, EveryMessageReachesTheFileOrTheBuffer) {
    // Each clock reading moves time 7 seconds, atomically since four threads read it. Roughly
    // every ninth reading passes the 60-second mark, so flushes keep happening while other threads
    // log.
    std::atomic<qint64> tick{0};
    const QDateTime start(QDate(2024, 3, 5), QTime(8, 0));
    ConverterLog log([&] { return start.addSecs(tick.fetch_add(7)); });
    pvtest::TempDir dir;
    log.SetLogFolder(dir.folder());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                log.Log(QStringLiteral("msg-%1-%2;").arg(t).arg(i));
        });
    for (auto& th : threads)
        th.join();
    QString all;
    for (const QString& name : dir.entries())
        all += QString::fromUtf8(dir.read(name));
    all += log.Buffer();
    all.remove(QStringLiteral("\r\n"));
    // Removing every CR LF can rejoin a message that a flush cut in two, with the pair written
    // after each head. The ";" ending each message keeps msg-1-1 from matching inside msg-1-10.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(all.contains(QStringLiteral("msg-%1-%2;").arg(t).arg(i))) << t << " " << i;
}

} // namespace
