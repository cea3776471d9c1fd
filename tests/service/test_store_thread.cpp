// The store thread's loop on a fake clock: the schedule, the back-off, pause and continue,
// the stop request; and the debug switch read from "PageVaneNG.ini".
#include "DatabaseError.h"
#include "DebugSwitch.h"
#include "StoreThread.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using pvtest::TempDir;
using Ms = std::chrono::milliseconds;

// Monotonic time moves only by Sleep and by the work; the wall clock can be set apart.
class FakeClock : public pv::StoreClock {
public:
    std::chrono::steady_clock::time_point Monotonic() override { return start + now; }
    QDateTime Wall() override {
        // The wall time is a fixed base plus the elapsed fake time plus `wallShift`, so a test can
        // jump the wall clock while `Monotonic` stays put; at 5000 ms elapsed it reads 01:00:05,
        // which the status texts below show.
        return QDateTime(QDate(2026, 3, 29), QTime(1, 0)).addMSecs(now.count() + wallShift.count());
    }
    // The loop runs on the test's own thread, so `onSleep` is the only place where a test can
    // pause, resume, read the status or stop the loop; it runs after the time has moved.
    void Sleep(Ms d) override {
        now += d;
        if (onSleep) onSleep();
    }
    std::chrono::steady_clock::time_point start{std::chrono::hours(1000)};
    // Elapsed fake time, shared with `ScriptedWork`, which adds each cycle's duration to it.
    Ms now{0};
    Ms wallShift{0};
    std::function<void()> onSleep;
};

// What one cycle does: how long it takes and how it ends.
struct CycleScript {
    // Added to the fake clock during the cycle, so the next due time is judged after the work's
    // own time has passed.
    Ms takes{0};
    bool databaseFailed = false;
    bool moreToWrite = false;
    // Which exception the cycle throws, after its time has been spent and its flags recorded.
    enum class Raise { None, Database, Other } raise = Raise::None;
};

// Plays one scripted cycle per `DoStorage`, records the fake time each cycle starts and counts
// connection closes, all into the fixture's own containers.
class ScriptedWork : public pv::StoreWork {
public:
    ScriptedWork(FakeClock& clock, std::deque<CycleScript>& script, std::vector<Ms>& runs, int& closes)
        : clock_(clock), script_(script), runs_(runs), closes_(closes) {}
    void DoStorage() override {
        // The time is recorded before `takes` is added, so `runs` holds start times, not end
        // times.
        runs_.push_back(clock_.now);
        // An exhausted script yields a default cycle: no time taken, no failure, nothing more to
        // write. The front is copied before the pop because the flags are read after `DoStorage`
        // returns.
        current_ = script_.empty() ? CycleScript{} : script_.front();
        if (!script_.empty()) script_.pop_front();
        clock_.now += current_.takes;
        if (current_.raise == CycleScript::Raise::Database)
            throw pv::TDatabaseError("server closed the connection");
        if (current_.raise == CycleScript::Raise::Other) throw std::runtime_error("no such folder");
    }
    // Both answers describe the last cycle played; before any cycle they are false from the
    // default `current_`.
    bool DatabaseFailed() const override { return current_.databaseFailed; }
    bool MoreToWrite() const override { return current_.moreToWrite; }
    void CloseConnection() override { ++closes_; }

private:
    FakeClock& clock_;
    std::deque<CycleScript>& script_;
    std::vector<Ms>& runs_;
    int& closes_;
    CycleScript current_;
};

class StoreThreadTest : public ::testing::Test {
protected:
    // Runs the loop on this thread until the fake clock reaches `until`.
    void Run(Ms until, pv::StoreSchedule schedule = {}) {
        // The factory builds a fresh `ScriptedWork` over the fixture's shared script and records,
        // and the log callback appends each line to `log`.
        thread = std::make_unique<pv::TasStoreThread>(
            schedule, clock,
            [this](pv::TasStoreThread&) {
                return std::make_unique<ScriptedWork>(clock, script, runs, closes);
            },
            [this](const QString& line) { log << line; });
        // A hook the test set before `Run` is kept and called first, then the stop is requested
        // once the clock reaches `until`; `>=` matters because a sleep can step past `until`. A
        // fresh `FakeClock` drops the hook, so hooks do not pile up across runs.
        auto previous = clock.onSleep;
        clock.onSleep = [this, until, previous] {
            if (previous) previous();
            if (clock.now >= until) thread->Terminate();
        };
        // Returns only after the loop has ended, so every expectation below sees the finished run.
        thread->Execute();
    }
    FakeClock clock;
    std::deque<CycleScript> script;
    std::vector<Ms> runs;
    int closes = 0;
    QStringList log;
    std::unique_ptr<pv::TasStoreThread> thread;
};

// The default schedule, as the expected runs show: first cycle at 5 s, then every 10 s, 5 s after
// a cycle with more to write, and 30 s with the connection closed after a lost database. In the
// long-cycle case the cycle starting at 5000 ends at 30000; the due times 15000 and 25000 are
// already past and run one tick apart at 30100 and 30200, and then 35000 is back on the 10 s grid.
TEST_F(StoreThreadTest, ScheduleRules) {
    struct Case {
        const char* what;
        std::deque<CycleScript> script;
        std::vector<Ms> runs;
        int closes;
        QStringList log;
    };
    using R = CycleScript::Raise;
    const QString backoff = QStringLiteral("Disconnecting DB and waiting for 30 seconds");
    const Case cases[] = {
        {"5 s after start, then every 10 s", {}, {5000ms, 15000ms, 25000ms, 35000ms}, 0, {}},
        {"5 s after a cycle with more to write",
         {{0ms, false, true}},
         {5000ms, 10000ms, 20000ms, 30000ms},
         0,
         {}},
        {"30 s after the database was lost", {{0ms, true}}, {5000ms, 35000ms}, 1, {backoff}},
        {"the back-off repeats while the database stays away",
         {{0ms, true}, {0ms, true}},
         {5000ms, 35000ms},
         2,
         {backoff, backoff}},
        {"a database error raised out of the cycle backs off",
         {{0ms, false, false, R::Database}},
         {5000ms, 35000ms},
         1,
         {"OLEException (likely DB) Error not handled in store process (pv::TDatabaseError): server closed "
          "the "
          "connection",
          backoff}},
        {"any other error keeps the normal interval",
         {{0ms, false, false, R::Other}},
         {5000ms, 15000ms, 25000ms, 35000ms},
         0,
         {"Error not handled in store process (std::runtime_error): no such folder"}},
        {"a long cycle is caught up from the previous due time",
         {{25000ms}},
         {5000ms, 30100ms, 30200ms, 35000ms},
         0,
         {}},
    };
    // Every piece of shared state is reset per case; reassigning the clock also clears the hook of
    // the previous run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock = FakeClock{};
        script = c.script;
        runs.clear();
        closes = 0;
        log.clear();
        Run(40000ms);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(closes, c.closes);
        // The loop always ends with this line; it is removed so each case compares only its own
        // lines.
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last(), QString("Storage Thread terminating."));
        log.removeLast();
        EXPECT_EQ(log, c.log);
    }
}

// The pause comes at 100 ms and the resume at 600100 ms. Because due times kept advancing in 10 s
// steps while paused, the first cycle after the resume falls at 605000, not at once on the stale
// 5000 due time.
TEST_F(StoreThreadTest, TenMinutesPausedRunsNothingThenResumesWithinTenSeconds) {
    const Ms resumeAt = 600100ms;
    clock.onSleep = [this, resumeAt] {
        // These exact comparisons rely on the loop's sleeps landing on these values.
        if (clock.now == 100ms) thread->PauseTimer();
        if (clock.now == resumeAt) thread->ResumeTimer();
    };
    Run(640000ms);
    ASSERT_FALSE(runs.empty());
    EXPECT_GE(runs.front(), resumeAt) << "no cycle while paused";
    EXPECT_LE(runs.front(), resumeAt + 10000ms);
    EXPECT_EQ(runs.front(), 605000ms) << "the schedule kept its 10 s steps while paused";
    EXPECT_TRUE(log.contains("PageVaneNG Storage Manager Paused"));
    EXPECT_TRUE(log.contains("PageVaneNG Storage Manager Resumed"));
}

// A reference run on an unshifted wall clock, then runs with the wall clock moved back an hour,
// forward an hour and back a day at 7 s. The same start times show that only monotonic time drives
// the schedule.
TEST_F(StoreThreadTest, AWallClockJumpChangesNothing) {
    Run(60000ms);
    const std::vector<Ms> steady = runs;
    for (const Ms jump : {Ms(-3600000), Ms(3600000), Ms(-86400000)}) {
        SCOPED_TRACE(jump.count());
        clock = FakeClock{};
        runs.clear();
        clock.onSleep = [this, jump] {
            if (clock.now == 7000ms) clock.wallShift = jump;
        };
        Run(60000ms);
        EXPECT_EQ(runs, steady);
    }
}

// The work requests the stop before its own cycle runs. The 3 s cycle still completes, no second
// cycle starts, and only the terminating line is logged.
TEST_F(StoreThreadTest, TerminateDuringACycleEndsTheLoopAfterIt) {
    script = {{3000ms}};
    thread = std::make_unique<pv::TasStoreThread>(
        pv::StoreSchedule{}, clock,
        [this](pv::TasStoreThread& t) {
            // The thread handed to the factory is kept so the cycle can stop its own loop.
            struct StoppingWork : ScriptedWork {
                using ScriptedWork::ScriptedWork;
                pv::TasStoreThread* owner = nullptr;
                void DoStorage() override {
                    owner->Terminate();
                    ScriptedWork::DoStorage();
                }
            };
            auto w = std::make_unique<StoppingWork>(clock, script, runs, closes);
            w->owner = &t;
            return w;
        },
        [this](const QString& line) { log << line; });
    thread->Execute();
    EXPECT_EQ(runs, std::vector<Ms>{5000ms});
    EXPECT_TRUE(thread->StopRequest().load()) << "the cycle's stop request stays raised";
    EXPECT_EQ(log, QStringList{"Storage Thread terminating."});
    EXPECT_FALSE(thread->Running());
}

TEST_F(StoreThreadTest, StatusTextTellsRunningPausedOrWaitingWithTheLastCycle) {
    // The first run ends at 1000 ms, before any cycle at 5 s, so the script is still whole for the
    // second run.
    script = {{0ms}, {0ms, true}};
    std::vector<QString> seen;
    clock.onSleep = [&] {
        if (clock.now == 900ms) seen.push_back(thread->StatusText());
    };
    Run(1000ms);
    EXPECT_EQ(seen, std::vector<QString>{"Running; no cycle finished yet"});
    seen.clear();
    clock = FakeClock{};
    // After the 5 s cycle the status reads running. After the failed 15 s cycle it reads waiting
    // for the database, and after the pause it reads paused; each status also carries the wall
    // time the last cycle finished.
    clock.onSleep = [&] {
        if (clock.now == 5100ms || clock.now == 15100ms) seen.push_back(thread->StatusText());
        if (clock.now == 15200ms) {
            thread->PauseTimer();
            seen.push_back(thread->StatusText());
        }
    };
    Run(15300ms);
    EXPECT_EQ(seen, (std::vector<QString>{"Running; last cycle finished 29/03/2026 01:00:05",
                                          "Waiting for the database; last cycle finished 29/03/2026 01:00:15",
                                          "Paused; last cycle finished 29/03/2026 01:00:15"}));
}

// The four values are the first delay, the normal interval, the short interval and the back-off,
// in that order. Lowering only the first delay to 50 lowers the derived tick to 50. An empty text,
// a wrong count, a non-number, zero or a negative value all give no schedule.
TEST(StoreSchedule, ParsesFourPositiveMilliseconds) {
    const auto s = pv::StoreSchedule::Parse("200,400,100,1000");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, 200ms);
    EXPECT_EQ(s->normal, 400ms);
    EXPECT_EQ(s->shortInterval, 100ms);
    EXPECT_EQ(s->backoff, 1000ms);
    EXPECT_EQ(s->tick, 100ms);
    EXPECT_EQ(pv::StoreSchedule::Parse("50,400,100,1000")->tick, 50ms);
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,x,4", "0,1,1,1", "-5,1,1,1"})
        EXPECT_FALSE(pv::StoreSchedule::Parse(bad)) << bad;
}

// The INI file is read again at every check. A change of state is logged only when a value is
// read: a repeated `1` logs nothing. A missing value inside the group keeps the switch and logs at
// each check. An absent file, an absent group or an empty group turns the switch off without a
// line.
TEST(DebugSwitch, ReadAfreshFromTheIniFile) {
    struct Step {
        const char* ini; // nullptr: no file
        bool on;
        QStringList log;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"no file: off, silently", {{nullptr, false, {}}}},
        {"switched on, then off",
         {{"[Storage Service]\nDebug Mode=true\n", true, {"Debug Mode enabled"}},
          {"[Storage Service]\nDebug Mode=false\n", false, {"Debug Mode disabled"}}}},
        {"numbers as the registry kept them",
         {{"[Storage Service]\nDebug Mode=1\n", true, {"Debug Mode enabled"}},
          {"[Storage Service]\nDebug Mode=1\n", true, {}}}},
        {"the value missing keeps the switch, said at every check",
         {{"[Storage Service]\nDebug Mode=true\n", true, {"Debug Mode enabled"}},
          {"[Storage Service]\nOther=1\n", true, {"Registry Value Debug Mode does not exist"}},
          {"[Storage Service]\nOther=1\n", true, {"Registry Value Debug Mode does not exist"}}}},
        // An INI group without any value is no group at all to QSettings.
        {"an empty group is no group",
         {{"[Storage Service]\nDebug Mode=true\n", true, {"Debug Mode enabled"}},
          {"[Storage Service]\n", false, {}}}},
        {"the group gone: off without a word",
         {{"[Storage Service]\nDebug Mode=true\n", true, {"Debug Mode enabled"}},
          {"[Other]\nDebug Mode=true\n", false, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder and switch per case; the switch lives across its steps so each step
        // starts from the state the previous one left.
        TempDir config;
        QStringList log;
        pv::DebugSwitch debug(config.folder(), [&](const QString& line) { log << line; });
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(++n);
            if (step.ini)
                config.write("PageVaneNG.ini", step.ini);
            else
                QFile::remove(config.file("PageVaneNG.ini"));
            // Cleared per step so each expectation covers that one check only.
            log.clear();
            debug.CheckDebugMode();
            EXPECT_EQ(debug.On(), step.on);
            EXPECT_EQ(log, step.log);
        }
    }
}

} // namespace
