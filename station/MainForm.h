#pragma once
// TMainForm: the station's main window, a thin view over the headless station: it shows
// the counters, gauges, service state, log list and last batch, and forwards its timers
// to MainCycle and StoreFileCycle. The actions of the menus and buttons that belong to
// later work (scanning, problems, administration, aliasing) are present and disabled.
#include "PermissionSet.h"
#include "ServiceEventReader.h"
#include "SetupInformation.h"
#include "StationEngines.h"
#include "StationServiceCheck.h"
#include "StationState.h"
#include "StationTimers.h"
#include "StatusRefresh.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QSystemTrayIcon;
class QToolBar;

namespace pv {

class EventLog;
class MediaServiceStatusCheck;
class PageView;
class DecodeRunner;
class StatusRefreshRunner;
class StorageRunner;
class SaneThread;
class ScanController;
class TImageDataModule;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // `module` and `log` outlive the window.
    TMainForm(StationState& state, setupinformation setup, TImageDataModule& module, EventLog& log,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // LogEvent: the event log file and the top of the log list.
    void LogEvent(const QString& message);
    // Setup application: layout by mode and records, last batch, service check.
    void ApplySetup();
    // The status refresh: the counts are made on a worker thread; the counters, colours and
    // gauges are shown when they arrive (StatusShown).
    void RefreshStatus();
    // The storage service's new log lines ("Server events") and its state, when it is installed.
    void ShowServerEvents();
    // The caption for the logged-on user.
    void SetUser(const QString& displayDomain, const QString& user, TPermissionSet rights);
    void SetMediaProcessing(bool on);
    // Barcode settings: both reader contexts from the setup; a refusal is logged.
    void ApplyBarcodeSettings();
    // The batch view: the last batch small beside the counters, the storage timer on.
    void ShowBatchView();
    // The review view: the last batch fills its box, with scroll bars and the page tool bar.
    void ShowReviewView();
    // "&Review Last Batch" and "Cancel &Review".
    void ToggleReview();
    bool ReviewShown() const { return reviewShown_; }

    // For the view's tests and the screenshot.
    QLabel* CounterLabel(const QString& caption) const;
    QAction* MenuAction(const QString& text) const;
    QPushButton* ScanButton() const { return scanButton_; }
    QPushButton* ScanMoreButton() const { return scanMoreButton_; }
    QPushButton* FixProblemsButton() const { return fixProbsButton_; }
    QGroupBox* DiscMediaGroup() const { return cdWriterGrp_; }
    QGroupBox* MediaServiceGroup() const { return mediaServiceGrp_; }
    QLabel* MediaServiceLabel() const { return mediaServiceLabel_; }
    QListWidget* LogList() const { return logList_; }
    PageView* BatchImage() const { return batchView_; }
    QToolBar* DecodeDocToolBar() const { return decodeDocToolBar_; }
    QLabel* ScannerDocLabel() const { return scannerDocLabel_; }
    const StationEngines& Engines() const { return engines_; }
    MainCycle& Timer1() { return *mainCycle_; }
    StoreFileCycle& StoreCycle() { return *storeCycle_; }
    ScanController& Scanning() { return *scanController_; }
    SaneThread& Sane() { return *sane_; }
    QProgressDialog* ScanProgress() const { return scanProgress_; }
    bool StorageTimerActive() const { return storeFileTimer_->IsActive(); }
    DecodeRunner& Decoding() { return *decode_; }
    QProgressBar* DecodeProgress() const { return decodeProgress_; }
    QLabel* BatchLabel() const { return scannerDocLabel_; }

signals:
    // The first Timer1 tick has run.
    void FirstTickDone();
    // The counters of a status refresh are shown.
    void StatusShown();
    // A storage cycle started by the storage timer has ended.
    void StorageCycleDone();
    // Decoding of a batch has ended and its summary is shown.
    void DecodingDone(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    void BuildPanels();
    void ShowLastBatch();
    bool BackupCounterShown() const;
    void OnServiceChecked(int state, const QString& text);
    // The storage cycle's word on signing: the media label's hint and text colour.
    void ShowMediaStatus(int state, const QString& hint);
    void SetCounter(QLabel* label, const CounterText& counter);
    void ShowStatus(const StatusCounters& counters);
    bool StartStorage();
    void BuildScanning();
    void UpdateScanButtons();
    void OpenSetInterface();
    void OpenScanDialog(const struct ScanDialogChoice& defaults);
    void OnScanFinished(const QString& message);
    void BuildDecoding();
    // Decodes `batchFile` on the decoding worker; while a batch is still being decoded the
    // new one follows it.
    void StartDecoding(const QString& batchFile);
    void OnDecodeFinished(bool ok, const QString& messageCaption, const QString& message);

    StationState& state_;
    setupinformation setup_;
    TImageDataModule& module_;
    EventLog& eventLog_;
    ServiceEventReader serviceEvents_;
    // The setup as the worker threads read it: one immutable snapshot.
    std::shared_ptr<const setupinformation> setupSnapshot_;
    TPermissionSet rights_;

    QPushButton* scanButton_ = nullptr;
    QPushButton* scanMoreButton_ = nullptr;
    QPushButton* fixProbsButton_ = nullptr;
    QProgressBar* pageVaneGauge_ = nullptr;
    QProgressBar* imagesGauge_ = nullptr;
    QLabel* imagesDriveLabel_ = nullptr;
    QGroupBox* imagesGrp_ = nullptr;
    QGroupBox* cdWriterGrp_ = nullptr;
    QProgressBar* cdWriterGauge_ = nullptr;
    QLabel* cdWriterLabel_ = nullptr;
    QGroupBox* mediaServiceGrp_ = nullptr;
    QLabel* mediaServiceLabel_ = nullptr;
    QLabel* lblBarcodeProfile_ = nullptr;
    QGroupBox* currentScannerBox_ = nullptr;
    PageView* batchView_ = nullptr; // DecodeImageDoc
    QToolBar* decodeDocToolBar_ = nullptr;
    QGroupBox* progressGroup_ = nullptr;
    QAction* reviewAction_ = nullptr;
    bool reviewShown_ = false;
    StationEngines engines_;
    QLabel* scannerDocLabel_ = nullptr;
    QGroupBox* backupGroup_ = nullptr;
    QGroupBox* lisGroup_ = nullptr;
    QLabel* scannedWaitingLabel_ = nullptr;
    QLabel* decodedWaitingLabel_ = nullptr;
    QLabel* cdGroupLabel_ = nullptr;
    QLabel* problemGrpLabel_ = nullptr;
    QLabel* systemLabel_ = nullptr;
    QListWidget* logList_ = nullptr;
    QAction* mediaProcessAction_ = nullptr;
    QAction* setInterfaceAction_ = nullptr;
    QAction* setSizeAndScanAction_ = nullptr;
    QAction* useAdfAction_ = nullptr;
    QProgressDialog* scanProgress_ = nullptr;
    QProgressBar* decodeProgress_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;

    std::unique_ptr<QtTickTimer> timer1_;
    std::unique_ptr<MainCycle> mainCycle_;
    std::unique_ptr<QtTickTimer> storeFileTimer_;
    std::unique_ptr<StoreFileCycle> storeCycle_;
    // Declared after the cycles: destroyed first, each waits for its worker to finish.
    std::unique_ptr<StorageRunner> storage_;
    std::unique_ptr<StatusRefreshRunner> status_;
    std::unique_ptr<DecodeRunner> decode_;
    QString pendingDecode_; // a batch to decode once the running decoding ends
    MediaServiceStatusCheck* serviceCheck_ = nullptr;
    bool firstTickDone_ = false;
    bool scanAllowed_ = false; // the user's right and a usable setup
    // The SANE thread outlives the scan controller that uses it.
    std::unique_ptr<SaneThread> sane_;
    std::unique_ptr<ScanController> scanController_;
    QString mediaName_; // the backup medium's name, once read
};

} // namespace pv
