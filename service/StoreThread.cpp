/*
 * Runs storage cycles on a worker thread on a fixed schedule. The worker builds its StoreWork
 * through the factory. RunLoop then sleeps in ticks and calls RunDueCycle when the due time
 * arrives, and each cycle's outcome picks the next interval. That outcome is recorded under
 * statusMutex_. Other threads pause, resume or stop the worker through atomics and read its state
 * through CurrentActivity, LastCycleFinished and StatusText.
 */
#include "StoreThread.h"

#include "DatabaseError.h"
#include "EventLog.h"

#include <QLocale>
#include <QMutexLocker>
#include <QStringList>

#include <cxxabi.h>
#include <typeinfo>

namespace pv {

namespace {

QString ClassName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd name or null. On failure the mangled name is shown, and
    // free on null does nothing.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

} // namespace

// Takes "first,normal,short,backoff" in milliseconds, each a positive integer, with spaces allowed
// around it; any other form gives nothing.
std::optional<StoreSchedule> StoreSchedule::Parse(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    std::chrono::milliseconds values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int ms = parts[i].trimmed().toInt(&ok);
        if (!ok || ms <= 0) return std::nullopt;
        values[i] = std::chrono::milliseconds(ms);
    }
    StoreSchedule s;
    s.first = values[0];
    s.normal = values[1];
    s.shortInterval = values[2];
    s.backoff = values[3];
    // The sleep tick is at most the shortest interval: "5000, 60000, 1000, 30000" gives a tick of
    // no more than 1000 ms.
    for (const auto& v : values)
        s.tick = std::min(s.tick, v);
    return s;
}

TasStoreThread::TasStoreThread(StoreSchedule schedule, StoreClock& clock, WorkFactory makeWork, LogSink log)
    : schedule_(schedule), clock_(clock), makeWork_(std::move(makeWork)), log_(std::move(log)) {}

// Stops the thread and joins it; a thread never started is not joinable, so Wait does nothing
// then.
TasStoreThread::~TasStoreThread() {
    Terminate();
    Wait();
}

void TasStoreThread::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void TasStoreThread::Wait() {
    if (thread_.joinable()) thread_.join();
}

void TasStoreThread::Terminate() {
    // terminated_ ends RunLoop. stopRequest_ is what the work's cycle receives, so a cycle in
    // progress can stop early.
    terminated_.store(true);
    stopRequest_.store(true);
}

void TasStoreThread::logEvent(const QString& text) {
    if (log_) log_(text);
}

void TasStoreThread::PauseTimer() {
    // The loop keeps its schedule while paused; RunDueCycle only skips DoStorage.
    running_.store(false);
    if (workReady_.load()) logEvent(QStringLiteral("PageVaneNG Storage Manager Paused"));
    StatusChanged();
}

void TasStoreThread::ResumeTimer() {
    running_.store(true);
    if (workReady_.load()) logEvent(QStringLiteral("PageVaneNG Storage Manager Resumed"));
    StatusChanged();
}

TasStoreThread::Activity TasStoreThread::CurrentActivity() const {
    // Paused wins over waiting for the database, and running_ is read without the lock.
    if (!running_.load()) return Activity::Paused;
    const QMutexLocker lock(&statusMutex_);
    return databaseLost_ ? Activity::WaitingForDatabase : Activity::Running;
}

QDateTime TasStoreThread::LastCycleFinished() const {
    const QMutexLocker lock(&statusMutex_);
    return lastFinished_;
}

QString TasStoreThread::StatusText() const {
    QString text;
    switch (CurrentActivity()) {
    case Activity::Running:
        text = QStringLiteral("Running");
        break;
    case Activity::Paused:
        text = QStringLiteral("Paused");
        break;
    case Activity::WaitingForDatabase:
        text = QStringLiteral("Waiting for the database");
        break;
    }
    const QDateTime last = LastCycleFinished();
    if (last.isValid())
        text += QStringLiteral("; last cycle finished ") +
                QLocale::c().toString(last, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    else
        text += QStringLiteral("; no cycle finished yet");
    return text;
}

void TasStoreThread::StatusChanged() {
    if (onStatusChanged) onStatusChanged();
}

void TasStoreThread::Execute() {
    running_.store(true);
    try {
        // The work is made here, on the store thread. A null factory or a null result skips the
        // loop, and the thread ends at once.
        std::unique_ptr<StoreWork> work = makeWork_ ? makeWork_(*this) : nullptr;
        if (work) {
            workReady_.store(true);
            RunLoop(*work);
            workReady_.store(false);
        }
    } catch (const std::exception& e) {
        logEvent(QStringLiteral("Error not handled in store process (%1): %2")
                     .arg(ClassName(typeid(e)), QString::fromStdString(e.what())));
    } catch (...) {
        logEvent(QStringLiteral("Error not handled in store process (unknown): no text"));
    }
    workReady_.store(false);
    logEvent(QStringLiteral("Storage Thread terminating."));
    running_.store(false);
    // finished_ is set before onFinished, so a woken Serve sees Finished() as true.
    finished_.store(true);
    if (onFinished) onFinished();
}

void TasStoreThread::RunLoop(StoreWork& work) {
    // With first at 5000 ms and a tick of 1000 ms, the first cycle starts about 5 s after the loop
    // begins.
    auto due = clock_.Monotonic() + schedule_.first;
    while (!terminated_.load()) {
        clock_.Sleep(schedule_.tick);
        // Checked again after the sleep, so a stop that comes during the sleep starts no cycle.
        if (terminated_.load()) break;
        if (clock_.Monotonic() < due) continue;
        RunDueCycle(work, due);
    }
}

void TasStoreThread::RunDueCycle(StoreWork& work, std::chrono::steady_clock::time_point& due) {
    bool backOff = false;
    bool ran = false;
    try {
        if (running_.load()) {
            work.DoStorage();
            ran = true;
        }
        // Asked even when paused, so a lost database still leads to a back-off.
        backOff = work.DatabaseFailed();
    } catch (const TDatabaseError& e) {
        logEvent(QStringLiteral("OLEException (likely DB) Error not handled in store process (%1): %2")
                     .arg(ClassName(typeid(e)), e.Text()));
        backOff = true;
    } catch (const std::exception& e) {
        logEvent(QStringLiteral("Error not handled in store process (%1): %2")
                     .arg(ClassName(typeid(e)), QString::fromStdString(e.what())));
    }
    if (backOff) {
        logEvent(QStringLiteral("Disconnecting DB and waiting for 30 seconds"));
        work.CloseConnection();
        // The due time moves from the previous due time, not from now. With normal at 60 s, a
        // cycle due at 0 that ends at 90 s leaves the next one overdue, so it starts after one
        // tick.
        due += schedule_.backoff;
    } else {
        due += work.MoreToWrite() ? schedule_.shortInterval : schedule_.normal;
    }
    SetCycleEnd(backOff, ran);
}

void TasStoreThread::SetCycleEnd(bool databaseLost, bool ran) {
    bool changed = false;
    {
        const QMutexLocker lock(&statusMutex_);
        // A cycle that ran always counts as a change, because its finish time moved.
        changed = databaseLost_ != databaseLost || ran;
        databaseLost_ = databaseLost;
        if (ran) lastFinished_ = clock_.Wall();
    }
    // The callback runs after the lock is released, because PublishStatus calls StatusText, which
    // takes statusMutex_ again.
    if (changed) StatusChanged();
}

} // namespace pv
