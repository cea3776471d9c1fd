#pragma once
// TMainForm: the station's main window, a thin view over the headless station: it shows
// the counters, gauges, service state, log list and last batch, and forwards its timers
// to MainCycle and StoreFileCycle. When it is shown it settles the user's rights (buttons) and
// builds the "A&liasing" menu. The actions of the menus and buttons that belong to later work
// (problems, administration) are present and disabled.
#include "AliasProfile.h"
#include "PermissionSet.h"
#include "ServiceEventReader.h"
#include "SetupInformation.h"
#include "StationEngines.h"
#include "StationRights.h"
#include "StationServiceCheck.h"
#include "StationState.h"
#include "StationTimers.h"
#include "StatusRefresh.h"
#include "StatusRefreshRunner.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QSystemTrayIcon;
class QToolBar;

namespace pv {

class EventLog;
class MediaServiceStatusCheck;
class PageView;
class ProblemFixPanel;
class TProblemFix;
class DecodeRunner;
class IntakeRunner;
class StatusRefreshRunner;
class StorageRunner;
class SaneThread;
class ScanController;
class TImageDataModule;
class WindowShownRunner;
struct WindowShownResult;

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
    // The caption for the logged-on user, and the buttons by the rights "Scan" and "Problems".
    void SetUser(const QString& displayDomain, const QString& user, TPermissionSet rights);
    // The account running the station as found at start; its rights are settled when the
    // window is shown (until then it holds none).
    void SetStationIdentity(const TDomainInformation& info);
    // How the account's groups are read again when the window is shown and the list is still
    // empty (RequestDomainInformation unless a test gives its own; runs on a worker thread).
    void SetDomainLookup(DomainLookup lookup) { domainLookup_ = std::move(lookup); }
    // How the drives of the gauges are read (on the status refresh's worker thread).
    void SetDriveReader(DriveReader reader);
    const TUserCredentials& StationUser() const { return identity_; }
    // The alias profile chosen in "A&liasing" (inactive for "&Auto (default)").
    const TAliasProfile& AliasProfileInUse() const { return aliasProfile_; }
    QMenu* AliasingMenu() const { return aliasingMenu_; }
    // Chooses an item of "A&liasing", as a click does.
    void ChooseAlias(QAction* chosen);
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
    // The problem fix ("Fix Problems" and a click on the "Problems" counter, with the right
    // "Problems"); false without the right.
    bool OpenProblemFix();
    // The problem view: the problem image fills its box, the fix panel replaces the buttons.
    void ShowProblemView(const QString& path);
    bool ProblemViewShown() const { return problemViewShown_; }
    TProblemFix& ProblemFix() { return *fix_; }
    ProblemFixPanel* FixPanel() const { return fixPanel_; }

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
    const MediaServiceStatusCheck* ServiceCheck() const { return serviceCheck_; }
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
    // The rights found when the window was shown are applied and "A&liasing" is built.
    void ShownWorkDone();
    // An intake run has ended; `decodedFiles` files were decoded.
    void IntakeDone(int decodedFiles);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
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
    // One intake run on its worker thread, unless one is under way.
    void StartIntake();
    void OnDecodeFinished(bool ok, const QString& messageCaption, const QString& message);
    void OnShownWorkDone(const WindowShownResult& result);
    void BuildAliasingMenu(const QStringList& table);
    QString ConfigDir() const;
    void BuildProblemFix();
    void ExpandPageView();
    // The storage timer back on, when this station runs the storage cycle and no problem is
    // being fixed.
    void EnableStorageTimer();

    StationState& state_;
    setupinformation setup_;
    TImageDataModule& module_;
    EventLog& eventLog_;
    ServiceEventReader serviceEvents_;
    // The setup as the worker threads read it: one immutable snapshot.
    std::shared_ptr<const setupinformation> setupSnapshot_;
    TPermissionSet rights_;
    TUserCredentials identity_;
    bool identityKnown_ = false; // SetStationIdentity was called
    DomainLookup domainLookup_;
    // The alias profile table the "A&liasing" items were built from, and the one chosen.
    QStringList aliasTable_;
    TAliasProfile aliasProfile_;
    QMenu* aliasingMenu_ = nullptr;
    QAction* autoAliasAction_ = nullptr;
    QString lastBatchText_; // what ShowLastBatch put under the batch image
    DriveReadings drives_;  // the drives as the last status refresh read them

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
    QWidget* buttonPanel_ = nullptr;
    QHBoxLayout* topLayout_ = nullptr;
    QGroupBox* drvStatPanel_ = nullptr;
    ProblemFixPanel* fixPanel_ = nullptr;
    QAction* detectAction_ = nullptr;
    bool problemViewShown_ = false;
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
    // Declared before the status refresh, which asks it for the fax list count.
    std::unique_ptr<IntakeRunner> intake_;
    std::unique_ptr<StatusRefreshRunner> status_;
    std::unique_ptr<DecodeRunner> decode_;
    std::unique_ptr<WindowShownRunner> shown_;
    QString pendingDecode_; // a batch to decode once the running decoding ends
    MediaServiceStatusCheck* serviceCheck_ = nullptr;
    bool firstTickDone_ = false;
    bool scanAllowed_ = false; // the user's right and a usable setup
    // The SANE thread outlives the scan controller that uses it.
    std::unique_ptr<SaneThread> sane_;
    std::unique_ptr<ScanController> scanController_;
    QString mediaName_; // the backup medium's name, once read
    std::unique_ptr<TProblemFix> fix_;
};

} // namespace pv
