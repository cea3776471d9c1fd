/*
 * Runs every libsane request on one QThread of its own. Each public call queues a lambda onto
 * context_, an object living on that thread, and the answer comes back as a signal. State is
 * reached only from that queued work and holds the lazily created session, the one open device,
 * the devices whose clamping message was logged, and the test hook. cancel_ and scanning_ are
 * atomics because Cancel and Scanning are called from other threads. The destructor closes the
 * device and the session on the SANE thread before stopping it.
 */
#include "SaneThread.h"

#include <QSet>

namespace pv {

struct SaneThread::State {
    std::unique_ptr<SaneSession> session;
    std::unique_ptr<SaneDevice> device;
    // Names of devices that have already scanned through this SaneThread; Scan passes logClamp
    // false for them, so the clamping message shows once per device.
    QSet<QString> clampLogged;
    std::function<void(SaneDevice&, int)> betweenPages;

    // Created on first use, which is always inside queued work, so the library is started on the
    // SANE thread.
    SaneSession& Session() {
        if (!session) session = std::make_unique<SaneSession>();
        return *session;
    }
    // The device named `name` (the only one when empty), opened once.
    SaneDevice* Device(const QString& name, QString* error) {
        QString wanted = name;
        // An empty name picks the single listed device. None, or more than one, is an error: with
        // two listed the text reads "2 scanners were found".
        if (wanted.isEmpty()) {
            std::vector<SaneDeviceInfo> devices;
            if (!Session().Devices(&devices, error)) return nullptr;
            if (devices.empty()) {
                *error = QStringLiteral("no scanner was found");
                return nullptr;
            }
            if (devices.size() > 1) {
                *error = QStringLiteral("%1 scanners were found; choose one with Set Interface")
                             .arg(devices.size());
                return nullptr;
            }
            wanted = devices.front().name;
        }
        // The same name reuses the open handle, so options set earlier stay set. Any other open
        // device is closed before the new one is opened.
        if (device && device->Name() == wanted) return device.get();
        device.reset();
        if (!Session().Ok()) {
            *error = QStringLiteral("SANE could not start: ") + Session().Error();
            return nullptr;
        }
        // On failure Open returns null with `error` set, so `device` ends up empty and the caller
        // sees nullptr.
        device = SaneDevice::Open(wanted, error);
        return device.get();
    }
};

// The registrations let these types travel in queued signals across threads. context_ has no
// parent; it is deleted by deleteLater when the thread finishes.
SaneThread::SaneThread(QObject* parent) : QObject(parent), state_(std::make_unique<State>()) {
    qRegisterMetaType<pv::ScanResult>();
    qRegisterMetaType<QList<pv::SaneDeviceInfo>>();
    qRegisterMetaType<QList<pv::SaneOptionInfo>>();
    thread_.setObjectName(QStringLiteral("SANE"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

SaneThread::~SaneThread() {
    // Set before the blocking call below, which is queued behind any running scan: the scan's
    // observer reads cancel_, so it is told to stop first.
    cancel_ = true;
    // The device and the library are closed on the thread that opened them.
    QMetaObject::invokeMethod(
        context_,
        [this] {
            state_->device.reset();
            state_->session.reset();
        },
        Qt::BlockingQueuedConnection);
    // quit ends the event loop, finished fires and deletes context_, and wait returns only after
    // the thread has ended.
    thread_.quit();
    thread_.wait();
}

void SaneThread::Post(std::function<void()> work) {
    // Work runs in posting order, one item at a time, on the SANE thread.
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

void SaneThread::SetBetweenPages(std::function<void(SaneDevice&, int)> hook) {
    // The hook is stored through the queue, like all State, and applies to scans posted after it.
    Post([this, hook = std::move(hook)] { state_->betweenPages = hook; });
}

void SaneThread::ListDevices() {
    Post([this] {
        std::vector<SaneDeviceInfo> devices;
        QString error;
        // An open device is closed first: some backends list only what is not in use.
        state_->device.reset();
        if (!state_->Session().Ok())
            error = QStringLiteral("SANE could not start: ") + state_->Session().Error();
        else
            state_->Session().Devices(&devices, &error);
        emit devicesListed(QList<SaneDeviceInfo>(devices.begin(), devices.end()), error);
    });
}

void SaneThread::ReadOptions(const QString& device) {
    Post([this, device] {
        QString error;
        SaneDevice* d = state_->Device(device, &error);
        QList<SaneOptionInfo> options;
        if (d) {
            const auto all = d->Options();
            options = QList<SaneOptionInfo>(all.begin(), all.end());
        }
        // When the device was picked from an empty name, its real name is reported; when opening
        // failed, the requested name is reported.
        emit optionsRead(d ? d->Name() : device, options, error);
    });
}

void SaneThread::SetOption(const QString& device, const QString& name, const QVariant& value) {
    Post([this, device, name, value] {
        QString error;
        SaneDevice* d = state_->Device(device, &error);
        if (!d) {
            emit optionSet(name, false, false, error);
            return;
        }
        int info = 0;
        const bool ok = d->Set(name, value, &error, &info);
        // The options are read again even after a failed set, because a set can change other
        // options' values, constraints or activity.
        emit optionSet(name, ok, (info & 1) != 0 /* SANE_INFO_INEXACT */, error);
        const auto all = d->Options();
        emit optionsRead(d->Name(), QList<SaneOptionInfo>(all.begin(), all.end()), QString());
    });
}

void SaneThread::Scan(const ScanRequest& request) {
    // Done on the caller's thread before posting, so Scanning() is true at once and a Cancel made
    // before this scan is forgotten.
    cancel_ = false;
    scanning_ = true;
    Post([this, request] {
        QString error;
        SaneDevice* d = state_->Device(request.device, &error);
        ScanResult result;
        if (!d) {
            result.outcome = ScanResult::Outcome::NoDevice;
            result.device = request.device;
            result.error = error;
        } else {
            ScanObserver observer;
            observer.log = [this](const QString& line) { emit log(line); };
            observer.pageStarted = [this](int page) { emit pageStarted(page); };
            observer.progress = [this](int page, int percent) { emit progress(page, percent); };
            observer.pageScanned = [this](int pages) { emit pageScanned(pages); };
            observer.saving = [this](int pages) { emit saving(pages); };
            observer.cancelled = [this] { return cancel_.load(); };
            observer.betweenPages = state_->betweenPages;
            // The name is recorded after the scan whatever its outcome, so only the first scan on
            // a device logs the clamping message.
            const bool logClamp = !state_->clampLogged.contains(d->Name());
            result = RunScanBatch(*d, request, observer, logClamp);
            state_->clampLogged.insert(d->Name());
        }
        // Cleared before scanFinished, so handlers of that signal already see Scanning() false.
        scanning_ = false;
        emit scanFinished(result);
    });
}

} // namespace pv
