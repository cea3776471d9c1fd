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
    const bool busy = hooks_.workRunning && hooks_.workRunning();
    if (!busy && hooks_.intake) hooks_.intake();
    if (hooks_.statusRefresh) hooks_.statusRefresh();
    timer_.SetInterval(kTimer1IntervalMs);
}

StoreFileCycle::StoreFileCycle(TickTimer& timer, std::function<bool()> doStorage)
    : timer_(timer), doStorage_(std::move(doStorage)) {
    timer_.SetInterval(kStoreFirstMs);
}

void StoreFileCycle::StoreFileTimerTimer() {
    if (timer_.Interval() == kStoreFirstMs) timer_.SetInterval(kStoreNormalMs);
    timer_.Stop();
    struct Restart {
        TickTimer& t;
        ~Restart() { t.Start(); }
    } restart{timer_};
    const bool moreToWrite = doStorage_ ? doStorage_() : false;
    if (moreToWrite) timer_.SetInterval(kStoreFirstMs);
}

void StoreFileCycle::Enable(bool on) {
    if (on)
        timer_.Start();
    else
        timer_.Stop();
}

void StoreFileCycle::EnableShort() {
    timer_.SetInterval(kStoreFirstMs);
    timer_.Start();
}

} // namespace pv
