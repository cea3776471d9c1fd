#pragma once
// The SANE thread: the one thread that calls libsane. The window (or the batch run) asks
// it for devices, options and scans; it answers by signals, so the caller never waits on
// the scanner (network backends take seconds to list, a page takes seconds to scan).
// A device stays open between requests, so the scan dialog's settings stay on it.
#include "SaneBackend.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace pv {

class SaneThread : public QObject {
    Q_OBJECT
public:
    explicit SaneThread(QObject* parent = nullptr);
    ~SaneThread() override;

    // sane_get_devices → devicesListed.
    void ListDevices();
    // The device's options → optionsRead (opens the device).
    void ReadOptions(const QString& device);
    // Sets one option, then reads them all again → optionsRead (and optionSet).
    void SetOption(const QString& device, const QString& name, const QVariant& value);
    // One batch → pageStarted, progress, pageScanned, log, scanFinished. An empty
    // request.device means the only device there is.
    void Scan(const ScanRequest& request);
    // Stops the scan in progress: the page being read is dropped. Any thread.
    void Cancel() { cancel_ = true; }
    bool Scanning() const { return scanning_; }

    // Tests: called on the SANE thread between the pages of a batch.
    void SetBetweenPages(std::function<void(SaneDevice&, int)> hook);

signals:
    void devicesListed(const QList<pv::SaneDeviceInfo>& devices, const QString& error);
    void optionsRead(const QString& device, const QList<pv::SaneOptionInfo>& options, const QString& error);
    void optionSet(const QString& name, bool ok, bool inexact, const QString& error);
    void pageStarted(int page);
    void progress(int page, int percent);
    void pageScanned(int pages);
    // The scan has ended; its `pages` are being saved in the batch file.
    void saving(int pages);
    void log(const QString& line);
    void scanFinished(const pv::ScanResult& result);

private:
    struct State;
    void Post(std::function<void()> work);
    QThread thread_;
    QObject* context_ = nullptr;   // lives on thread_
    std::unique_ptr<State> state_; // touched on thread_ only
    std::atomic<bool> cancel_{false};
    std::atomic<bool> scanning_{false};
};

} // namespace pv
