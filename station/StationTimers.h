#pragma once
// The station's two periodic cycles as headless classes: `Timer1` (counters, gauges,
// service state, the intake) and `StoreFileTimer` (the storage cycle). Each drives a
// TickTimer it is given, so a test calls the tick routine and reads the intervals asked.
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace pv {

// What a cycle asks of its timer.
class TickTimer {
public:
    virtual ~TickTimer() = default;
    virtual void SetInterval(int ms) = 0;
    virtual int Interval() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// A TickTimer over a QTimer that calls `onTick` on every timeout.
class QtTickTimer : public QObject, public TickTimer {
    Q_OBJECT
public:
    explicit QtTickTimer(std::function<void()> onTick, QObject* parent = nullptr);
    void SetInterval(int ms) override { timer_.setInterval(ms); }
    int Interval() const override { return timer_.interval(); }
    void Start() override { timer_.start(); }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> onTick_;
};

inline constexpr int kTimer1FirstMs = 20000;
inline constexpr int kTimer1AdminMs = 5000;
inline constexpr int kTimer1IntervalMs = 10000;

// `Timer1`: the main cycle of the window.
class MainCycle {
public:
    struct Hooks {
        std::function<void()> statusRefresh;
        std::function<void()> openAdministration;
        // The fax/scan-to intake; it runs off the window thread and reports when done.
        std::function<void()> intake;
        // True while earlier long work (scan, decoding, intake) still runs: the tick then
        // refreshes the status and leaves that work alone.
        std::function<bool()> workRunning;
    };
    // Sets the first interval: 20 s, or 5 s with the administration window asked for.
    MainCycle(TickTimer& timer, Hooks hooks, bool adminAtStart);
    // `Timer1Timer`: one tick.
    void Timer1Timer();
    bool AdminMarked() const { return adminMarked_; }

private:
    TickTimer& timer_;
    Hooks hooks_;
    bool adminMarked_ = false;
};

inline constexpr int kStoreFirstMs = 10000;
inline constexpr int kStoreNormalMs = 25000;

// `StoreFileTimer`: runs `DoStorage` on its ticks.
class StoreFileCycle {
public:
    // `doStorage` runs one storage cycle and answers `MoreToWrite`; it may raise.
    StoreFileCycle(TickTimer& timer, std::function<bool()> doStorage);
    // The cycle runs off the timer's thread: `startStorage` starts one and answers whether
    // it did; the owner calls StorageFinished on the timer's thread when it has ended.
    struct Started {
        std::function<bool()> startStorage;
    };
    StoreFileCycle(TickTimer& timer, Started started);
    // `StoreFileTimerTimer`: one tick. The timer is off while the cycle runs and on again
    // afterwards, also when the cycle raised (the exception is passed on).
    void StoreFileTimerTimer();
    // The cycle started by a tick has ended: the timer runs again (unless switched off
    // meanwhile), after the short interval when the cycle set `MoreToWrite`.
    void StorageFinished(bool moreToWrite);
    bool CycleRunning() const { return running_; }
    // Off while scanning, decoding, showing a problem, in the administration window and
    // after closing; on again afterwards (with the short interval after the administration
    // window). A cycle still running is not interrupted; the timer starts when it ends.
    void Enable(bool on);
    void EnableShort();

private:
    TickTimer& timer_;
    std::function<bool()> doStorage_;
    std::function<bool()> startStorage_;
    bool running_ = false;
    bool enabled_ = true;
};

} // namespace pv
