/*
 * Runs the storage service. ServiceExecute prepares the configuration directory, loads and
 * installs the setup, starts the store thread and reports ready to systemd. Serve then handles
 * control signals on the calling thread until a stop signal arrives or the store thread ends.
 * StopThread waits for the thread while it extends systemd's stop timeout. threadEnded_ carries
 * the store thread's end into the signal wait.
 */
#include "PageVaneNGMediaSvc.h"

#include "ConfigDirectory.h"
#include "ServiceNotify.h"
#include "SetupFile.h"
#include "SetupLoader.h"
#include "StationFolders.h"
#include "StationSetup.h"
#include "StorageWork.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>

namespace pv {

namespace {
// While the store thread finishes the step in hand, systemd is asked for this much more
// time at each interval, so a long step (an archive onto slow media) is not cut off.
constexpr auto kStopExtension = std::chrono::seconds(30);
// Every 10 s of waiting adds 30 s to the timeout, so the stop deadline stays at least 20 s ahead.
constexpr int kStopCheckMs = 10000;
} // namespace

TPageVaneNGMediaSvc::TPageVaneNGMediaSvc(SignalChannel& controlSignals, StoreSchedule schedule,
                                         bool foreground)
    : signals_(controlSignals), schedule_(schedule),
      displayName_(QStringLiteral("PageVaneNG Storage Manager")), journal_(kServiceName, foreground) {}

TPageVaneNGMediaSvc::~TPageVaneNGMediaSvc() = default;

int TPageVaneNGMediaSvc::ServiceExecute() {
    const QString configDir = ConfigurationDirectory();
    // A setup failure returns kExitBadSetup before any thread starts and before Ready is sent.
    if (!QDir().mkpath(configDir)) {
        journal_.Error(QStringLiteral("The configuration directory %1 cannot be created.").arg(configDir));
        return kExitBadSetup;
    }
    QString setupPath = configDir + QString::fromLatin1(kSetupFileName);
    // The setup file in the configuration directory wins. The one beside the program is used only
    // when the first is absent; if both are absent, the missing path goes to LoadSetupFile.
    if (!QFileInfo::exists(setupPath)) {
        const QString beside = ProgramDirectory() + QString::fromLatin1(kSetupFileName);
        if (QFileInfo::exists(beside)) setupPath = beside;
    }
    const SetupLoadResult loaded = LoadSetupFile(setupPath, configDir);
    if (!loaded.ok) {
        journal_.Error(loaded.error);
        return kExitBadSetup;
    }
    InstallStationSetup(loaded.setup);

    log_ = std::make_unique<ServiceLog>(configDir);
    log_->onUnwritable = [this](const QString& line) {
        journal_.Error(QStringLiteral("svcevent.log could not be written: ") + line);
    };
    ServiceLog& log = *log_;
    // The factory runs on the store thread and captures a reference to *log_. That log outlives
    // the thread, because thread_ is declared after log_ and so is destroyed, and joined, first.
    thread_ = std::make_unique<TasStoreThread>(
        schedule_, clock_,
        [configDir, &log](TasStoreThread& thread) {
            return std::make_unique<StorageWork>(configDir, StationSetup(), &thread.StopRequest(), log);
        },
        [&log](const QString& line) { log.logEvent(line); });
    // Both callbacks run on the store thread. onStatusChanged also runs on this thread, through
    // pause and continue.
    thread_->onStatusChanged = [this] { PublishStatus(); };
    thread_->onFinished = [this] { threadEnded_.Raise(); };
    thread_->Start();
    journal_.Info(QStringLiteral("StoreThread Created"));
    // Ready is sent only after Start, together with the first status text.
    ServiceNotify::Ready(thread_->StatusText());

    const int status = Serve();

    ServiceNotify::Stopping();
    journal_.Info(QStringLiteral("PagevaneNG Storage Manager closed"));
    StopThread();
    return status;
}

int TPageVaneNGMediaSvc::Serve() {
    for (;;) {
        // Waits with no limit; no signal comes back when threadEnded_ is readable.
        const std::optional<int> received = signals_.Wait(-1, threadEnded_.Fd());
        if (!received) {
            // The store thread left its loop on its own: systemd restarts the service.
            if (thread_->Finished()) {
                journal_.Error(QStringLiteral("The store thread ended; the service stops."));
                // The nonzero status marks the exit as a failure for systemd.
                return 1;
            }
            // Nothing returned while the thread is still running, as from a failed poll or read,
            // just leads to another wait.
            continue;
        }
        switch (*received) {
        case SIGUSR1:
            ServicePause();
            break;
        case SIGUSR2:
            ServiceContinue();
            break;
        case SIGTERM:
        case SIGINT:
            return 0;
        // Other signals in the channel's set are read and ignored.
        default:
            break;
        }
    }
}

void TPageVaneNGMediaSvc::StopThread() {
    thread_->Terminate();
    while (!thread_->Finished()) {
        ServiceNotify::ExtendTimeout(kStopExtension);
        ServiceNotify::Status(QStringLiteral("Stopping: finishing the step in hand"));
        // Signals read here, such as a second SIGTERM, are dropped. The wait ends early once
        // threadEnded_ is raised.
        signals_.Wait(kStopCheckMs, threadEnded_.Fd());
    }
    thread_->Wait();
}

void TPageVaneNGMediaSvc::ServicePause() {
    if (!thread_) return;
    thread_->PauseTimer();
    journal_.Info(QStringLiteral("PageVaneNG Storage Manager Paused"));
    log_->logEvent(QStringLiteral("PageVaneNG Storage Manager Paused"));
}

void TPageVaneNGMediaSvc::ServiceContinue() {
    if (!thread_) return;
    thread_->ResumeTimer();
    journal_.Info(QStringLiteral("PageVaneNG Storage Manager Resumed"));
}

void TPageVaneNGMediaSvc::PublishStatus() {
    if (thread_) ServiceNotify::Status(thread_->StatusText());
}

} // namespace pv
