#pragma once
// TPageVaneNGMediaSvc: the storage service "PageVaneNGMediaSvc" ("PageVaneNG Storage
// Manager") run by systemd. It loads the setup, starts the store thread and then serves
// the control requests, read as signals on its own thread: SIGUSR1 pauses, SIGUSR2
// continues, SIGTERM and SIGINT stop. It never forks.
#include "JournalLog.h"
#include "ServiceLog.h"
#include "SignalChannel.h"
#include "StoreThread.h"

#include <memory>

namespace pv {

inline const QString kServiceName = QStringLiteral("PageVaneNGMediaSvc");
// Exit status of a start with a setup that cannot be used (systemd's EX_CONFIG): the unit
// does not restart on it.
inline constexpr int kExitBadSetup = 78;

class TPageVaneNGMediaSvc {
public:
    // ServiceCreate. `controlSignals` must block the control signals before any thread starts.
    TPageVaneNGMediaSvc(SignalChannel& controlSignals, StoreSchedule schedule, bool foreground);
    ~TPageVaneNGMediaSvc();

    const QString& DisplayName() const { return displayName_; }
    // Runs the service until it is told to stop; the process exit status.
    int ServiceExecute();
    void ServicePause();
    void ServiceContinue();

private:
    int Serve();
    void StopThread();
    void PublishStatus();

    SignalChannel& signals_;
    StoreSchedule schedule_;
    QString displayName_;
    JournalLog journal_;
    SystemStoreClock clock_;
    WakeFlag threadEnded_;
    std::unique_ptr<ServiceLog> log_;
    std::unique_ptr<TasStoreThread> thread_;
};

} // namespace pv
