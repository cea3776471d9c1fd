#pragma once
// DoScanning: one scan from the button to decoding, headless, driven by the window's
// events and the SANE thread's signals; the window never waits on the scanner.
//
//   1. no Scanner ID: ask for it (AskScannerID); still none: nothing happens
//   2. open the document definition store
//   3. STOPFAXING; while the intake runs, wait ("Fax Process busy...waiting" once), on a
//      timer, cancellable
//   4. both busy flags, the storage timer off
//   5. pages a failed refresh left in "tkim.tif": bring them in and decode them first
//   6. with the dialog: the window shows it (dialogWanted) and answers Continue/Abort;
//      without: the settings of the last batch
//   7. the batch scans into "tkim.tif" (pages, progress, cancel)
//   8. once decoding has let go of the batch file, "tkim.tif" takes its place by one
//      rename, and decoding runs on it; a scan that ends without decoding switches the
//      storage timer on again
#include "LastBatch.h"
#include "SaneBackend.h"
#include "ScanDevicePreference.h"
#include "SetupInformation.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace pv {

class SaneThread;
struct StationState;
class TImageDataModule;

// What the station's window provides.
struct ScanHooks {
    // The Scanner ID input box; the answer, empty when cancelled.
    std::function<QString()> askScannerId;
    // Switches the storage timer.
    std::function<void(bool on)> storageTimer;
    // Decodes the batch file; unset while this program has no decoding. Decoding switches
    // the storage timer on itself.
    std::function<void(const QString& batchFile)> decode;
    // Opens the document definition store before a scan.
    std::function<void()> ensureDocumentStore;
};

// The settings the scan dialog gives.
struct ScanDialogChoice {
    QString device;
    bool useFeeder = true;
    bool duplex = false;
    int outputBits = 1;
    int resolution = 300;
    ScanDialogValues options; // the device's other options, by name
};

// The storage resolution table: 1 → 220, 2 → 250, 3 → 300 dpi; anything else 300.
int StorageTableResolution(int index);

class ScanController : public QObject {
    Q_OBJECT
public:
    ScanController(StationState& state, setupinformation& setup, SaneThread& sane, QString configDirectory,
                   ScanHooks hooks, std::function<void(const QString&)> log, QObject* parent = nullptr);

    // `ScanbuttonClick` / "Set Size and Scan" (true) and `ScanMoreButtonClick` (false).
    void DoScanning(bool showDialog);
    // The dialog's answer.
    void Continue(const ScanDialogChoice& choice);
    void Abort();
    // Cancel: the fax wait, or the page being scanned (the finished pages are decoded).
    void Cancel();
    bool Busy() const { return step_ != Step::Idle; }
    // The window closes: a scan in progress is cancelled and the flags closing has set
    // stay set.
    void Shutdown();

    // The batch information record ("&Use ADF" sets its feeder mode).
    TilInfo& Info() { return info_; }
    void SetUseFeeder(bool on);
    // What the dialog starts with: the kept device and values, the record's settings.
    ScanDialogChoice DialogDefaults() const;
    TtkTwainConfig& TwainConfig() { return twainConfig_; }
    int PagesScanned() const { return pages_; }
    double StorageResolution() const { return storageResolution_; }

signals:
    void busyChanged(bool busy);
    void dialogWanted(const pv::ScanDialogChoice& defaults);
    void pageStarted(int page);
    void progress(int page, int percent);
    void pageScanned(int pages);
    // No more pages come: the `pages` kept are being saved and the batch file replaced.
    void saving(int pages);
    // The scan has ended; `message` is empty when every page came and was decoded.
    void finished(const QString& message);

private:
    enum class Step {
        Idle,
        WaitingForIntake,
        WaitingForDialog,
        BringingInPending,
        Scanning,
        WaitingForDecoding
    };
    void SetStep(Step step);
    void AfterIntake();
    void StartScan(const ScanRequest& request, bool withDialog);
    void OnScanFinished(const ScanResult& result);
    void RefreshAndDecode();
    void End(const QString& message, bool decoded);
    QString ScanDirectory() const;
    QString BatchFile() const;

    StationState& state_;
    setupinformation& setup_;
    SaneThread& sane_;
    QString configDirectory_;
    ScanHooks hooks_;
    std::function<void(const QString&)> log_;
    TilInfo info_;
    TtkTwainConfig twainConfig_;
    Step step_ = Step::Idle;
    bool showDialog_ = false;
    bool scannedWithDialog_ = false;
    bool faxWaitLogged_ = false;
    bool pendingFirst_ = false;
    bool closing_ = false;
    int pages_ = 0;
    double storageResolution_ = 300;
    QString failureMessage_;
    QTimer poll_;
};

} // namespace pv

Q_DECLARE_METATYPE(pv::ScanDialogChoice)
