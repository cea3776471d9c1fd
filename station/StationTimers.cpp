/*
 * Drives the window's two cycles through the TickTimer interface. The MainCycle tick refreshes the
 * status. When an administration start is marked, it opens administration once and returns;
 * otherwise it runs the intake if no earlier work runs. StoreFileCycle stops its timer for each
 * storage run and restarts it afterwards, either at once or, for a run started off the timer's
 * thread, through StorageFinished.
 */
#include "StationTimers.h"

namespace pv {

QtTickTimer::QtTickTimer(std::function<void()> onTick, QObject* parent)
    : QObject(parent), timer_(this), onTick_(std::move(onTick)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onTick_) onTick_();
    });
}

MainCycle::MainCycle(TickTimer& timer, Hooks hooks, bool adminAtStart)
    : timer_(timer), hooks_(std::move(hooks)) {
    // With admin asked, the first tick comes after 5 s and only opens administration; every later
    // tick is 10 s apart.
    adminMarked_ = adminAtStart;
    timer_.SetInterval(adminAtStart ? kTimer1AdminMs : kTimer1FirstMs);
}

void MainCycle::Timer1Timer() {
    if (hooks_.statusRefresh) hooks_.statusRefresh();
    if (adminMarked_) {
        adminMarked_ = false;
        timer_.SetInterval(kTimer1IntervalMs);
        if (hooks_.openAdministration) hooks_.openAdministration();
        return;
    }
    // A missing workRunning hook counts as idle.
    const bool busy = hooks_.workRunning && hooks_.workRunning();
    if (!busy && hooks_.intake) hooks_.intake();
    if (hooks_.statusRefresh) hooks_.statusRefresh();
    timer_.SetInterval(kTimer1IntervalMs);
}

StoreFileCycle::StoreFileCycle(TickTimer& timer, std::function<bool()> doStorage)
    : timer_(timer), doStorage_(std::move(doStorage)) {
    timer_.SetInterval(kStoreFirstMs);
}

StoreFileCycle::StoreFileCycle(TickTimer& timer, Started started)
    : timer_(timer), startStorage_(std::move(started.startStorage)) {
    timer_.SetInterval(kStoreFirstMs);
}

void StoreFileCycle::StoreFileTimerTimer() {
    // The first tick after 10 s switches to 25 s; a later short interval set by MoreToWrite is
    // reset the same way, so more to write gives one 10 s wait, then 25 s again.
    if (timer_.Interval() == kStoreFirstMs) timer_.SetInterval(kStoreNormalMs);
    timer_.Stop();
    if (startStorage_) {
        running_ = startStorage_();
        // A start that did not happen restarts the timer at once if enabled; a started run waits
        // for StorageFinished.
        if (!running_ && enabled_) timer_.Start();
        return;
    }
    // Restart's destructor starts the timer again both on return and when doStorage throws.
    struct Restart {
        TickTimer& t;
        ~Restart() { t.Start(); }
    } restart{timer_};
    const bool moreToWrite = doStorage_ ? doStorage_() : false;
    if (moreToWrite) timer_.SetInterval(kStoreFirstMs);
}

void StoreFileCycle::StorageFinished(bool moreToWrite) {
    running_ = false;
    if (moreToWrite) timer_.SetInterval(kStoreFirstMs);
    if (enabled_) timer_.Start();
}

void StoreFileCycle::Enable(bool on) {
    enabled_ = on;
    // Switching on while a cycle runs leaves the timer stopped; StorageFinished starts it.
    if (!on)
        timer_.Stop();
    else if (!running_)
        timer_.Start();
}

void StoreFileCycle::EnableShort() {
    enabled_ = true;
    timer_.SetInterval(kStoreFirstMs);
    if (!running_) timer_.Start();
}

} // namespace pv
