// The two cycles of the station, driven by a recording timer: the intervals they ask
// for, tick by tick, and what each tick runs.
#include "StationState.h"
#include "StationTimers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A timer that only records: the interval in force when each start was asked.
class RecordingTimer : public pv::TickTimer {
public:
    void SetInterval(int ms) override { interval_ = ms; }
    int Interval() const override { return interval_; }
    void Start() override {
        active_ = true;
        starts.push_back(interval_);
    }
    void Stop() override { active_ = false; }
    bool IsActive() const override { return active_; }
    std::vector<int> starts;

private:
    int interval_ = 0;
    bool active_ = false;
};

struct MainCycleRun {
    RecordingTimer timer;
    std::vector<std::string> calls;
    bool busy = false;
    pv::MainCycle Make(bool admin) {
        return pv::MainCycle(timer,
                             {[this] { calls.push_back("refresh"); }, [this] { calls.push_back("admin"); },
                              [this] { calls.push_back("intake"); }, [this] { return busy; }},
                             admin);
    }
};

TEST(MainCycle, IntervalsAndStepsPerTick) {
    struct Case {
        const char* name;
        bool admin;
        std::vector<int> intervals; // before the first tick, then after each of three ticks
        std::vector<std::string> firstTick;
    };
    const std::vector<Case> cases = {
        {"plain start: 20 s, then 10 s",
         false,
         {20000, 10000, 10000, 10000},
         {"refresh", "intake", "refresh"}},
        {"/admin: 5 s, the administration window, then 10 s",
         true,
         {5000, 10000, 10000, 10000},
         {"refresh", "admin"}},
    };
    for (const Case& c : cases) {
        MainCycleRun run;
        pv::MainCycle cycle = run.Make(c.admin);
        std::vector<int> intervals{run.timer.Interval()};
        std::vector<std::string> first;
        for (int tick = 0; tick < 3; ++tick) {
            cycle.Timer1Timer();
            intervals.push_back(run.timer.Interval());
            if (tick == 0) first = run.calls;
        }
        EXPECT_EQ(intervals, c.intervals) << c.name;
        EXPECT_EQ(first, c.firstTick) << c.name;
        // After the first tick every tick is the normal one.
        const std::vector<std::string> later(run.calls.end() - 3, run.calls.end());
        EXPECT_EQ(later, (std::vector<std::string>{"refresh", "intake", "refresh"})) << c.name;
    }
}

TEST(MainCycle, TickWhileWorkRunsOnlyRefreshes) {
    MainCycleRun run;
    pv::MainCycle cycle = run.Make(false);
    run.busy = true;
    cycle.Timer1Timer();
    EXPECT_EQ(run.calls, (std::vector<std::string>{"refresh", "refresh"}));
    EXPECT_EQ(run.timer.Interval(), 10000);
}

TEST(StoreFileCycle, IntervalsAfterEachCycle) {
    struct Case {
        const char* name;
        std::vector<int> outcomes; // per tick: 0 nothing more, 1 MoreToWrite, 2 the cycle raises
        std::vector<int> starts;   // the interval in force at each re-enable
    };
    const std::vector<Case> cases = {
        {"10 s first, then 25 s", {0, 0, 0}, {25000, 25000, 25000}},
        {"MoreToWrite brings the next cycle at 10 s", {0, 1, 0, 0}, {25000, 10000, 25000, 25000}},
        {"MoreToWrite on the first cycle", {1, 0}, {10000, 25000}},
        {"a raising cycle re-enables the timer", {2, 0}, {25000, 25000}},
    };
    for (const Case& c : cases) {
        RecordingTimer timer;
        std::size_t tick = 0;
        pv::StoreFileCycle cycle(timer, [&] {
            const int o = c.outcomes[tick++];
            EXPECT_FALSE(timer.IsActive()) << "the timer is off while the cycle runs";
            if (o == 2) throw std::runtime_error("database gone");
            return o == 1;
        });
        EXPECT_EQ(timer.Interval(), 10000) << c.name;
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
            if (c.outcomes[i] == 2)
                EXPECT_THROW(cycle.StoreFileTimerTimer(), std::runtime_error) << c.name;
            else
                cycle.StoreFileTimerTimer();
            EXPECT_TRUE(timer.IsActive()) << c.name << " after tick " << i;
        }
        EXPECT_EQ(timer.starts, c.starts) << c.name;
    }
}

TEST(StoreFileCycle, LeavingTheAdministrationWindowGivesTheShortInterval) {
    RecordingTimer timer;
    pv::StoreFileCycle cycle(timer, [] { return false; });
    cycle.StoreFileTimerTimer();
    cycle.Enable(false);
    EXPECT_FALSE(timer.IsActive());
    cycle.EnableShort();
    EXPECT_EQ(timer.starts.back(), 10000);
}

// The cycle running off the window thread: the tick only starts it; the timer stays off
// until the cycle reports its end, and is not started again once switched off meanwhile.
TEST(StoreFileCycle, ACycleOffTheWindowThreadKeepsTheTimerOffUntilItEnds) {
    struct Case {
        const char* name;
        bool starts;       // the cycle could be started
        bool offMeanwhile; // the timer is switched off while the cycle runs (closing)
        bool moreToWrite;
        bool activeAfter;
        std::vector<int> starts_;
    };
    const std::vector<Case> cases = {
        {"ends: 25 s", true, false, false, true, {25000}},
        {"ends with MoreToWrite: 10 s", true, false, true, true, {10000}},
        {"switched off while it runs: stays off", true, true, false, false, {}},
        {"could not start: the timer runs on", false, false, false, true, {25000}},
    };
    for (const Case& c : cases) {
        RecordingTimer timer;
        int started = 0;
        pv::StoreFileCycle cycle(timer, pv::StoreFileCycle::Started{[&] {
                                     ++started;
                                     return c.starts;
                                 }});
        EXPECT_EQ(timer.Interval(), 10000) << c.name;
        cycle.StoreFileTimerTimer();
        EXPECT_EQ(started, 1) << c.name;
        EXPECT_EQ(cycle.CycleRunning(), c.starts) << c.name;
        if (c.starts) {
            EXPECT_FALSE(timer.IsActive()) << c.name << ": the timer is off while the cycle runs";
            // Switching on again while it runs does not start a second cycle's timer.
            cycle.Enable(!c.offMeanwhile);
            EXPECT_FALSE(timer.IsActive()) << c.name;
            cycle.StorageFinished(c.moreToWrite);
            EXPECT_FALSE(cycle.CycleRunning()) << c.name;
        }
        EXPECT_EQ(timer.IsActive(), c.activeAfter) << c.name;
        EXPECT_EQ(timer.starts, c.starts_) << c.name;
    }
}

TEST(StationState, ClosingKeepsNewWorkOff) {
    pv::StationState state;
    state.SetupUsable = true;
    state.MarkClosing();
    EXPECT_TRUE(state.STOPFAXING);
    EXPECT_TRUE(state.StationBusy);
    EXPECT_TRUE(state.StationBusy2);
}

} // namespace
