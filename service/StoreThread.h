#pragma once
// TasStoreThread: the storage service's store thread. A headless loop that runs one storage
// cycle at each due time: the first 5 s after start, then every 10 s, or 5 s after a cycle
// that left more to write, checked every 100 ms. The due time advances from its previous
// value (a long cycle is caught up), on the monotonic clock (a change of the wall clock,
// daylight saving or an NTP step, neither stalls nor bunches cycles). After a cycle that
// lost the database the connection is closed and the next due time is 30 s on.
//
// Pause and continue switch the running switch only: the schedule keeps advancing and the
// thread stays, so a paused service resumes at its next due time. Stopping raises the
// storage cycle's stop request, which the cycle checks after each file, so the step in hand
// is finished and nothing is left half done.
//
// The work (database module and storage cycle) is made on the thread itself by the factory
// it is given, because a Qt Sql connection belongs to the thread that made it.
#include <QDateTime>
#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace pv {

// The store thread's time: the monotonic clock for the schedule, the wall clock only for
// what it shows, and its sleep.
class StoreClock {
public:
    virtual ~StoreClock() = default;
    virtual std::chrono::steady_clock::time_point Monotonic() = 0;
    virtual QDateTime Wall() = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

class SystemStoreClock : public StoreClock {
public:
    std::chrono::steady_clock::time_point Monotonic() override { return std::chrono::steady_clock::now(); }
    QDateTime Wall() override { return QDateTime::currentDateTime(); }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

struct StoreSchedule {
    std::chrono::milliseconds first{5000};
    std::chrono::milliseconds normal{10000};
    std::chrono::milliseconds shortInterval{5000};
    std::chrono::milliseconds backoff{30000};
    std::chrono::milliseconds tick{100};

    // "FIRST,NORMAL,SHORT,BACKOFF" in milliseconds, each above 0 (the tick stays 100 ms,
    // or the shortest of them when that is less). Nothing when the text is not that.
    static std::optional<StoreSchedule> Parse(const QString& text);
};

// One storage cycle and the database module it works on, as the loop drives them.
class StoreWork {
public:
    virtual ~StoreWork() = default;
    virtual void DoStorage() = 0;
    virtual bool DatabaseFailed() const = 0;
    virtual bool MoreToWrite() const = 0;
    virtual void CloseConnection() = 0;
};

class TasStoreThread {
public:
    using LogSink = std::function<void(const QString&)>;
    using WorkFactory = std::function<std::unique_ptr<StoreWork>(TasStoreThread& thread)>;
    enum class Activity { Running, Paused, WaitingForDatabase };

    TasStoreThread(StoreSchedule schedule, StoreClock& clock, WorkFactory makeWork, LogSink log);
    // Tells the thread to terminate and waits until it has left its loop.
    ~TasStoreThread();
    TasStoreThread(const TasStoreThread&) = delete;
    TasStoreThread& operator=(const TasStoreThread&) = delete;

    // Runs Execute on a thread of its own.
    void Start();
    // The thread body: makes the work, runs the loop until Terminate, then frees the work.
    void Execute();
    // Asks the loop to end after the step in hand: raises the cycle's stop request.
    void Terminate();
    // Waits until the thread has ended (Start only); true when it has.
    void Wait();
    bool Finished() const { return finished_.load(); }

    // Off while paused; a cycle in hand is finished, the next due time runs none.
    void PauseTimer();
    void ResumeTimer();
    bool Running() const { return running_.load(); }
    void logEvent(const QString& text);

    // The stop request the storage cycle checks; raised only by Terminate.
    std::atomic<bool>& StopRequest() { return stopRequest_; }

    // What the thread is doing and when its last cycle ended, for the service's status.
    Activity CurrentActivity() const;
    QDateTime LastCycleFinished() const;
    QString StatusText() const;
    // Called, from either thread, when the status text may have changed.
    std::function<void()> onStatusChanged;
    // Called on the store thread when it has left its loop.
    std::function<void()> onFinished;

private:
    void RunLoop(StoreWork& work);
    void RunDueCycle(StoreWork& work, std::chrono::steady_clock::time_point& due);
    void SetCycleEnd(bool databaseLost, bool ran);
    void StatusChanged();

    StoreSchedule schedule_;
    StoreClock& clock_;
    WorkFactory makeWork_;
    LogSink log_;
    std::atomic<bool> running_{true};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> workReady_{false};
    std::atomic<bool> finished_{false};
    mutable QMutex statusMutex_;
    bool databaseLost_ = false;
    QDateTime lastFinished_;
    std::thread thread_;
};

} // namespace pv
