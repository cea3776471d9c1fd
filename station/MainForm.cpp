/*
 * Builds the station's main window and drives its work. Menus and panels come first, then workers
 * for status refresh, window-shown reads, intake, storage and decoding, plus the scanner
 * controller and the problem fix; each reports back through Qt signals handled on the window's
 * thread. timer1_ runs MainCycle, which is given hooks for status refresh, intake and
 * administration. storeFileTimer_ runs StoreFileCycle, which starts storage through StartStorage.
 * StationState flags such as STOPFAXING and ServiceInstalled decide what may start, and workers
 * read setupSnapshot_, not setup_. ApplySetup starts the timers; closeEvent stops them and waits
 * for the workers.
 */
#include "MainForm.h"

#include "AliasingMenu.h"
#include "DecodeRunner.h"
#include "DiscMedia.h"
#include "DocumentStore.h"
#include "DriveInfo.h"
#include "EventLog.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "IntakeRunner.h"
#include "MediaServiceStatus.h"
#include "PageView.h"
#include "ProblemFix.h"
#include "ProblemView.h"
#include "SafeName.h"
#include "SaneThread.h"
#include "ScanController.h"
#include "ScanDialogs.h"
#include "ScanDocumentStore.h"
#include "ScannerId.h"
#include "StateFiles.h"
#include "StationCaption.h"
#include "StationFolders.h"
#include "StatusRefreshRunner.h"
#include "StorageCycle.h"
#include "StorageRunner.h"
#include "WindowShownRunner.h"
#include "WorkFiles.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

namespace pv {

namespace {

// Calls `clicked` when the left mouse button is released over the watched widget.
class ClickFilter : public QObject {
public:
    // The watched widget becomes the filter's parent, so each filter created with new is deleted
    // together with its widget.
    ClickFilter(QWidget* watched, std::function<void()> clicked)
        : QObject(watched), clicked_(std::move(clicked)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            clicked_();
        // The base result is returned, so the release still reaches the widget; the filter only
        // listens and never consumes the event.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> clicked_;
};

// A large bold counter that starts at "000", 8 points above the default font; its minimum height
// is the font height plus 6 so the digits are never clipped.
QLabel* Counter(const QString& name) {
    auto* label = new QLabel(QStringLiteral("000"));
    label->setObjectName(name);
    QFont f = label->font();
    f.setPointSize(f.pointSize() + 8);
    f.setBold(true);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(label->fontMetrics().height() + 6);
    return label;
}

// The box owns its layout and both widgets through Qt parenting; `extra` sits under `child` when
// given.
QGroupBox* Group(const QString& title, QWidget* child, QWidget* extra = nullptr) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(child);
    if (extra) layout->addWidget(extra);
    return box;
}

// The range 0 to 100 lets "%p%" show the value directly as the percentage used.
QProgressBar* Gauge(const QString& name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, 100);
    bar->setFormat(QStringLiteral("%p% used"));
    return bar;
}

} // namespace

// serviceEvents_ reads from the directory of the event log file. setupSnapshot_ is a const shared
// copy of setup_ handed to the workers. domainLookup_ defers the domain request until the
// window-shown work calls it.
TMainForm::TMainForm(StationState& state, setupinformation setup, TImageDataModule& module, EventLog& log,
                     QWidget* parent)
    : QMainWindow(parent), state_(state), setup_(std::move(setup)), module_(module), eventLog_(log),
      serviceEvents_(QFileInfo(log.filePath()).path()),
      setupSnapshot_(std::make_shared<const setupinformation>(setup_)),
      domainLookup_([] { return RequestDomainInformation(); }) {
    setObjectName(QStringLiteral("MainForm"));
    setMinimumSize(510, 450);
    // The size it keeps where no window manager maximises it.
    resize(1100, 780);
    setStyleSheet(QStringLiteral("QMainWindow, QMenuBar { background: #fffbf0; }"));
    // Menus and panels must exist before the runners below: BuildDecoding connects to
    // scannerDocLabel_ and the counters, and BuildProblemFix inserts into topLayout_ and uses
    // fixProbsButton_.
    BuildMenus();
    BuildPanels();
    module_.OnModuleLog = [this](const QString& line) { LogEvent(line); };

    // The tick dereferences mainCycle_, which is created a few lines later; the timer is only
    // started in ApplySetup, so no tick can arrive before that. FirstTickDone is emitted once, on
    // the first tick.
    timer1_ = std::make_unique<QtTickTimer>([this] {
        mainCycle_->Timer1Timer();
        if (!firstTickDone_) {
            firstTickDone_ = true;
            emit FirstTickDone();
        }
    });
    MainCycle::Hooks hooks;
    hooks.statusRefresh = [this] { RefreshStatus(); };
    // The administration window is built later; until then the tick that would open it
    // only says so.
    hooks.openAdministration = [this] {
        LogEvent(QStringLiteral("The administration window is not part of this program yet."));
    };
    hooks.intake = [this] { StartIntake(); };
    // decode_ is created later, in BuildDecoding, so both runners are null-checked; the result is
    // true while either decoding or intake runs.
    hooks.workRunning = [this] { return (decode_ && decode_->Running()) || (intake_ && intake_->Running()); };
    mainCycle_ = std::make_unique<MainCycle>(*timer1_, hooks, state_.AdminAtStart);

    // The counts of the status refresh and the storage cycle run on worker threads, each
    // with its own database module; their results come back here as signals.
    status_ = std::make_unique<StatusRefreshRunner>(module_.Folders());
    connect(status_.get(), &StatusRefreshRunner::Refreshed, this, &TMainForm::ShowStatus);
    connect(status_.get(), &StatusRefreshRunner::LogLine, this, &TMainForm::LogEvent);
    connect(status_.get(), &StatusRefreshRunner::DrivesRead, this,
            [this](const DriveReadings& drives) { drives_ = drives; });
    // The rights and the alias profiles are read from the database when the window is shown.
    shown_ = std::make_unique<WindowShownRunner>(module_.Folders());
    connect(shown_.get(), &WindowShownRunner::Done, this, &TMainForm::OnShownWorkDone);
    connect(shown_.get(), &WindowShownRunner::LogLine, this, &TMainForm::LogEvent);
    // The fax/scan-to intake runs on a worker thread of its own and keeps its fax list there;
    // "Images Scanned " counts the list's entries too.
    intake_ = std::make_unique<IntakeRunner>(module_.Folders(), state_);
    connect(intake_.get(), &IntakeRunner::LogLine, this, &TMainForm::LogEvent);
    // The last batch is reloaded only when the intake actually decoded files; the counts are
    // refreshed either way.
    connect(intake_.get(), &IntakeRunner::Finished, this, [this](int decodedFiles) {
        if (decodedFiles > 0) ShowLastBatch();
        RefreshStatus();
        emit IntakeDone(decodedFiles);
    });
    // The status refresh asks the intake runner for its fax list size each time it counts.
    status_->SetFaxListCount([intake = intake_.get()] { return intake->EntryCount(); });
    storage_ = std::make_unique<StorageRunner>(module_.Folders(), state_);
    connect(storage_.get(), &StorageRunner::LogLine, this, &TMainForm::LogEvent);
    connect(storage_.get(), &StorageRunner::NeedsUpdate, this, &TMainForm::RefreshStatus);
    connect(storage_.get(), &StorageRunner::MediaStatus, this, &TMainForm::ShowMediaStatus);
    // The second flag is not used here; only whether more is left to write goes back to the store
    // cycle.
    connect(storage_.get(), &StorageRunner::Finished, this, [this](bool moreToWrite, bool) {
        storeCycle_->StorageFinished(moreToWrite);
        emit StorageCycleDone();
    });
    // As with timer1_, the tick uses storeCycle_, built next, and the timer is started only in
    // ApplySetup. StoreFileCycle learns through StartStorage's result whether a storage run began.
    storeFileTimer_ = std::make_unique<QtTickTimer>([this] { storeCycle_->StoreFileTimerTimer(); });
    storeCycle_ = std::make_unique<StoreFileCycle>(
        *storeFileTimer_, StoreFileCycle::Started{[this] { return StartStorage(); }});

    BuildDecoding();
    BuildScanning();
    BuildProblemFix();

    serviceCheck_ = new MediaServiceStatusCheck(this);
    connect(serviceCheck_, &MediaServiceStatusCheck::Finished, this, &TMainForm::OnServiceChecked);

    // Without a system tray, tray_ stays null, which ShowStatus checks before setting its tool
    // tip.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveHDIcon), this);
        connect(tray_, &QSystemTrayIcon::activated, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        tray_->show();
    }

    LogEvent(QStringLiteral("This is the Event Log!  Watch this space for important messages."));
}

// These explicit resets fix the order: decoding, storage, status and window-shown workers go
// first, before any other member is destroyed.
TMainForm::~TMainForm() {
    // The workers end before the window's parts they report to.
    decode_.reset();
    storage_.reset();
    status_.reset();
    shown_.reset();
}

// A false result tells StoreFileCycle that no storage run was started.
bool TMainForm::StartStorage() {
    // Without a valid setup, or with the storage service installed, the station stores nothing.
    if (!state_.WorkAllowed() || state_.ServiceInstalled) return false;
    return storage_->Start(setupSnapshot_);
}

void TMainForm::BuildMenus() {
    // Returns the action it disabled, so one call can both add and disable it.
    auto disabled = [](QAction* a) {
        a->setEnabled(false);
        return a;
    };
    QMenuBar* bar = menuBar();
    disabled(bar->addAction(QStringLiteral("&Administrator ")));
    disabled(bar->addAction(QStringLiteral("&Reset Tasks")));
    QMenu* scanner = bar->addMenu(QStringLiteral("&Scanner"));
    setInterfaceAction_ = scanner->addAction(QStringLiteral("Set Interface"));
    setSizeAndScanAction_ = disabled(scanner->addAction(QStringLiteral("Set Size and Scan")));
    setSizeAndScanAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    // "Use ADF" starts checked; BuildScanning passes that initial state to the scan controller.
    useAdfAction_ = scanner->addAction(QStringLiteral("&Use ADF"));
    useAdfAction_->setCheckable(true);
    useAdfAction_->setChecked(true);
    useAdfAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    reviewAction_ = scanner->addAction(ReviewMenuCaption(false));
    reviewAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    connect(reviewAction_, &QAction::triggered, this, &TMainForm::ToggleReview);
    QMenu* barcodes = bar->addMenu(QStringLiteral("&Barcodes"));
    QAction* def = disabled(barcodes->addAction(QStringLiteral("(default)")));
    def->setCheckable(true);
    def->setChecked(true);
    aliasingMenu_ = bar->addMenu(QStringLiteral("A&liasing"));
    aliasingMenu_->setToolTipsVisible(true);
    connect(aliasingMenu_, &QMenu::triggered, this, &TMainForm::ChooseAlias);
    // An empty table gives a menu holding only the automatic entry until the database answers in
    // OnShownWorkDone.
    BuildAliasingMenu({});
    mediaProcessAction_ = bar->addAction(QString::fromLatin1(kMediaProcessOnCaption));
    mediaProcessAction_->setCheckable(true);
    // Stays disabled until the service check in OnServiceChecked decides whether the user may
    // switch it.
    mediaProcessAction_->setEnabled(false);
    connect(mediaProcessAction_, &QAction::triggered, this, [this](bool on) { SetMediaProcessing(on); });
    detectAction_ = bar->addAction(QStringLiteral("&Detect Barcodes"));
    detectAction_->setVisible(false);
    disabled(bar->addAction(QStringLiteral("Abou&t")));
}

void TMainForm::BuildPanels() {
    auto* central = new QWidget;
    auto* outer = new QVBoxLayout(central);

    auto* top = new QHBoxLayout;
    buttonPanel_ = new QWidget;
    buttonPanel_->setObjectName(QStringLiteral("ButtonPanel"));
    auto* buttons = new QVBoxLayout(buttonPanel_);
    buttons->setContentsMargins(0, 0, 0, 0);
    scanButton_ = new QPushButton(QStringLiteral("Scan"));
    scanButton_->setToolTip(
        QStringLiteral("Click this button when you want to change the settings before scanning."));
    scanMoreButton_ = new QPushButton(QStringLiteral("Scan More"));
    scanMoreButton_->setToolTip(
        QStringLiteral("Click this button when you want to scan using the current settings."));
    fixProbsButton_ = new QPushButton(QStringLiteral("Fix Problems"));
    // All three buttons start disabled; SetUser and UpdateScanButtons enable them according to the
    // rights.
    for (QPushButton* b : {scanButton_, scanMoreButton_, fixProbsButton_}) {
        b->setEnabled(false);
        b->setMinimumHeight(40);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    top->addWidget(buttonPanel_);

    auto* drvStatPanel = new QGroupBox(QStringLiteral("STORAGE DEVICE STATUS"));
    drvStatPanel_ = drvStatPanel;
    drvStatPanel->setObjectName(QStringLiteral("DrvStatPanel"));
    auto* drives = new QHBoxLayout(drvStatPanel);
    pageVaneGauge_ = Gauge(QStringLiteral("PageVaneGauge"));
    drives->addWidget(Group(QStringLiteral("PageVane Drive"), pageVaneGauge_));
    imagesGauge_ = Gauge(QStringLiteral("ImagesGauge"));
    imagesDriveLabel_ = new QLabel;
    imagesGrp_ = Group(QStringLiteral("Images Drive"), imagesGauge_, imagesDriveLabel_);
    drives->addWidget(imagesGrp_);
    cdWriterGauge_ = Gauge(QStringLiteral("CDWriterGauge"));
    cdWriterLabel_ = new QLabel;
    cdWriterGrp_ = Group(QStringLiteral("Disc Media"), cdWriterGauge_, cdWriterLabel_);
    cdWriterGrp_->setObjectName(QStringLiteral("CDWriterGrp"));
    drives->addWidget(cdWriterGrp_);
    mediaServiceLabel_ = new QLabel(QStringLiteral("Stopped"));
    mediaServiceLabel_->setFrameShape(QFrame::Box);
    mediaServiceLabel_->setAlignment(Qt::AlignCenter);
    mediaServiceGrp_ = Group(QStringLiteral("Media Service"), mediaServiceLabel_);
    drives->addWidget(mediaServiceGrp_);
    auto* statusColumn = new QVBoxLayout;
    statusColumn->addWidget(drvStatPanel);
    lblBarcodeProfile_ = new QLabel(QStringLiteral("System is using default barcode type"));
    statusColumn->addWidget(lblBarcodeProfile_);
    top->addLayout(statusColumn, 1);
    topLayout_ = top;
    outer->addLayout(top);

    auto* splitter = new QSplitter(Qt::Vertical);
    auto* centre = new QWidget;
    auto* centreLayout = new QHBoxLayout(centre);
    currentScannerBox_ = new QGroupBox(QStringLiteral("Last Scan Batch"));
    currentScannerBox_->setObjectName(QStringLiteral("CurrentScannerBox"));
    auto* batchLayout = new QHBoxLayout(currentScannerBox_);
    batchView_ = new PageView;
    batchView_->setObjectName(QStringLiteral("DecodeImageDoc"));
    // The thumbnail size of the batch view; ShowBatchView restores this after ExpandPageView has
    // freed it.
    batchView_->setFixedSize(215, 314);
    batchView_->SetScrollBarsShown(false);
    batchView_->SetLastScanBatch(true);
    connect(batchView_, &PageView::ReviewToggleRequested, this, &TMainForm::ToggleReview);
    connect(batchView_, &PageView::ScaleFailed, this, &TMainForm::LogEvent);
    batchLayout->addWidget(batchView_, 0, Qt::AlignTop | Qt::AlignLeft);
    // The page tool bar is hidden while the thumbnail is shown and appears only in the expanded
    // review or problem view.
    decodeDocToolBar_ = batchView_->CreateToolBar(false, this);
    decodeDocToolBar_->setObjectName(QStringLiteral("DecodeDocToolBar"));
    decodeDocToolBar_->setVisible(false);
    addToolBar(Qt::TopToolBarArea, decodeDocToolBar_);
    scannerDocLabel_ = new QLabel;
    scannerDocLabel_->setObjectName(QStringLiteral("ScannerDocLabel"));
    scannerDocLabel_->setWordWrap(true);
    QFont big = scannerDocLabel_->font();
    big.setPointSize(big.pointSize() + 6);
    scannerDocLabel_->setFont(big);
    batchLayout->addWidget(scannerDocLabel_, 1);

    auto* progress = new QGroupBox(QStringLiteral("Image Progress"));
    progressGroup_ = progress;
    auto* counters = new QVBoxLayout(progress);
    scannedWaitingLabel_ = Counter(QStringLiteral("ScannedWaitingLabel"));
    auto* processNow = new QPushButton(QStringLiteral("Process Now"));
    processNow->setObjectName(QStringLiteral("ProcessNowButton"));
    // "Process Now" takes every file waiting in the intake folder at once; nothing while a
    // scan or decoding keeps the intake off.
    connect(processNow, &QPushButton::clicked, this, [this] {
        // ProcessNow is set before the intake starts, so the intake run started here sees the
        // request.
        if (state_.STOPFAXING) return;
        state_.ProcessNow = true;
        StartIntake();
    });
    counters->addWidget(Group(QStringLiteral("Images Scanned "), scannedWaitingLabel_, processNow));
    decodedWaitingLabel_ = Counter(QStringLiteral("DecodedWaitingLabel"));
    counters->addWidget(Group(QStringLiteral("Images Decoded"), decodedWaitingLabel_));
    cdGroupLabel_ = Counter(QStringLiteral("CDGroupLabel"));
    backupGroup_ = Group(QStringLiteral("Awaiting BackUp"), cdGroupLabel_);
    counters->addWidget(backupGroup_);
    problemGrpLabel_ = Counter(QStringLiteral("ProblemGrpLabel"));
    counters->addWidget(Group(QStringLiteral("Problems"), problemGrpLabel_));
    systemLabel_ = Counter(QStringLiteral("SystemLabel"));
    lisGroup_ = Group(QStringLiteral("Awaiting Lab IS"), systemLabel_);
    counters->addWidget(lisGroup_);
    batchLayout->addWidget(progress, 0, Qt::AlignRight);
    centreLayout->addWidget(currentScannerBox_);
    splitter->addWidget(centre);

    logList_ = new QListWidget;
    logList_->setObjectName(QStringLiteral("LogList"));
    splitter->addWidget(logList_);
    // The page area takes three parts of the height and the event log one.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    outer->addWidget(splitter, 1);
    setCentralWidget(central);
}

QLabel* TMainForm::CounterLabel(const QString& caption) const {
    // Trimmed so that the group title "Images Scanned ", with its trailing space, matches.
    // "Awaiting Upload" is the remote title of the backup group; an unknown caption gives nullptr.
    const QString c = caption.trimmed();
    if (c == QStringLiteral("Images Scanned")) return scannedWaitingLabel_;
    if (c == QStringLiteral("Images Decoded")) return decodedWaitingLabel_;
    if (c == QStringLiteral("Awaiting BackUp") || c == QStringLiteral("Awaiting Upload"))
        return cdGroupLabel_;
    if (c == QStringLiteral("Problems")) return problemGrpLabel_;
    if (c == QStringLiteral("Awaiting Lab IS")) return systemLabel_;
    return nullptr;
}

QAction* TMainForm::MenuAction(const QString& text) const {
    // Matches the exact text, ampersands included, and returns the first match or nullptr.
    for (QAction* a : findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

void TMainForm::LogEvent(const QString& message) {
    eventLog_.LogEvent(message);
    // Newest lines go on top. logList_ is checked because LogEvent may be reached before the
    // panels exist.
    if (logList_) logList_->insertItem(0, FormatEventLogLine(QDateTime::currentDateTime(), message));
}

void TMainForm::SetUser(const QString& displayDomain, const QString& user, TPermissionSet rights) {
    rights_ = rights;
    setWindowTitle(StationCaption(setup_.scannerID, displayDomain, user, rights));
    // The scan right is stored in scanAllowed_ so that the button and shortcut handlers can test
    // it again later.
    const ButtonStates b = StationButtonStates(rights, state_.SetupUsable, true, true);
    scanAllowed_ = b.scan;
    UpdateScanButtons();
    fixProbsButton_->setEnabled(b.fixProblems);
}

void TMainForm::SetStationIdentity(const TDomainInformation& info) {
    identity_ = StationIdentity(info);
    // Marks that this window has an account, so OnShownWorkDone replaces the rights with what the
    // database says.
    identityKnown_ = true;
    // No rights until the database has been asked, when the window is shown.
    identity_.permissions = TPermissionSet{};
    SetUser(identity_.domain, identity_.userName, identity_.permissions);
}

void TMainForm::SetDriveReader(DriveReader reader) {
    status_->SetDriveReader(std::move(reader));
}

QString TMainForm::ConfigDir() const {
    // The folders' own callback wins when set; otherwise the default configuration directory is
    // used.
    const auto& dir = module_.Folders().configDirectory;
    return dir ? dir() : ConfigurationDirectory();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Shown by the program (at start, and again after the administration window), not merely
    // restored by the window manager: the rights are settled and "A&liasing" built afresh.
    if (!event->spontaneous()) shown_->Request(identity_, domainLookup_, setupSnapshot_);
}

void TMainForm::OnShownWorkDone(const WindowShownResult& result) {
    for (const QString& line : result.rights.log)
        LogEvent(line);
    // A window that was given no account (one shown for another purpose) keeps the rights
    // set through SetUser.
    if (identityKnown_) {
        identity_ = result.rights.identity;
        SetUser(identity_.domain, identity_.userName, identity_.permissions);
    }
    BuildAliasingMenu(result.aliasTable);
    // A remembered profile is applied only when its line number is 1 or more and no profile is
    // active yet, so a choice made in this session is not overwritten.
    const int remembered = AliasProfileLine(aliasTable_, LoadCurrentAliasProfile(ConfigDir()));
    if (remembered >= 1 && !aliasProfile_.active) {
        for (QAction* a : aliasingMenu_->actions())
            if (a != autoAliasAction_ && a->data().toInt() == remembered) ChooseAlias(a);
    }
    emit ShownWorkDone();
}

void TMainForm::BuildAliasingMenu(const QStringList& table) {
    aliasTable_ = table;
    // clear() drops the earlier actions, so autoAliasAction_ is recreated here each time and every
    // old pointer to an alias action goes stale.
    aliasingMenu_->clear();
    autoAliasAction_ = aliasingMenu_->addAction(QString::fromLatin1(kAutoAliasCaption));
    autoAliasAction_->setCheckable(true);
    const AliasMenu menu =
        BuildAliasMenu(table, LoadCurrentAliasProfile(ConfigDir()), setup_.friendlyEntityName);
    autoAliasAction_->setChecked(menu.autoChecked);
    for (const AliasMenuItem& item : menu.items) {
        QAction* a = aliasingMenu_->addAction(item.caption);
        a->setCheckable(true);
        a->setChecked(item.checked);
        // The action keeps its table line number, which ChooseAlias and OnShownWorkDone use to
        // find the profile.
        a->setData(item.line);
        a->setToolTip(item.hint);
        a->setStatusTip(item.hint);
    }
}

void TMainForm::ChooseAlias(QAction* chosen) {
    if (!chosen) return;
    // Choosing the automatic entry leaves the profile empty, every other entry unchecked and the
    // automatic entry checked. Its empty name is still saved, so decoding then uses no alias.
    autoAliasAction_->setChecked(true);
    aliasProfile_ = TAliasProfile{};
    for (QAction* a : aliasingMenu_->actions()) {
        if (a == autoAliasAction_) continue;
        const bool isChosen = a == chosen;
        a->setChecked(isChosen);
        if (!isChosen) continue;
        // Only the chosen action reaches this line; the batch label then shows its alias together
        // with the last batch text.
        aliasProfile_ = AliasProfileAtLine(aliasTable_, a->data().toInt());
        autoAliasAction_->setChecked(false);
        scannerDocLabel_->setText(AliasBatchLabel(setup_.friendlyEntityName, aliasProfile_, lastBatchText_));
    }
    // Decoding applies the profile remembered here.
    const AtomicWriteResult saved = SaveCurrentAliasProfile(aliasProfile_.name, ConfigDir());
    if (!saved.ok) LogEvent(QStringLiteral("The alias profile chosen cannot be remembered: ") + saved.error);
}

void TMainForm::SetMediaProcessing(bool on) {
    // The shared flag, the check mark and the caption are kept in step through this single method.
    state_.MediaProcessing = on;
    mediaProcessAction_->setChecked(on);
    mediaProcessAction_->setText(QString::fromLatin1(on ? kMediaProcessOnCaption : kMediaProcessOffCaption));
}

void TMainForm::ApplySetup() {
    const bool peer = setup_.mode == OperatingMode::PeerGroup;
    const bool remote = setup_.mode == OperatingMode::Remote;
    lisGroup_->setVisible(setup_.showLISCounter);
    backupGroup_->setVisible(BackupCounterShown());
    // Peer-group and remote stations never show the disc group. A station that is neither remote
    // nor has a disc writer disables the group, turns media processing off and hides the backup
    // counter.
    if (remote || peer) cdWriterGrp_->setVisible(false);
    if (remote) {
        backupGroup_->setTitle(QStringLiteral("Awaiting Upload"));
    } else if (!FolderInUse(setup_.cdWriterDrive)) {
        cdWriterGrp_->setEnabled(false);
        SetMediaProcessing(false);
        backupGroup_->setVisible(false);
    }
    if (!FolderInUse(setup_.viewImageStore)) {
        imagesGauge_->setVisible(false);
        imagesDriveLabel_->setText(QStringLiteral("Feature Disabled"));
    } else if (remote) {
        imagesGrp_->setTitle(QStringLiteral("Local Image Server"));
    }
    QString profile = QStringLiteral("System is using default barcode type");
    // Aliasing takes precedence: with both settings on, only the alias sentence is shown.
    if (setup_.aliasAllowed)
        profile += QStringLiteral(".  Each Image will aliased with each extra barcode found.");
    else if (setup_.autoAcceptAllBarcodes)
        profile += QStringLiteral(".  An image will be produced for each barcode found.");
    lblBarcodeProfile_->setText(profile);
    ShowLastBatch();
    ApplyBarcodeSettings();

    // The service check: "Stopped" and the menu item off until systemd has answered.
    mediaProcessAction_->setVisible(true);
    // The menu item stays off and the label reads "Stopped" until OnServiceChecked applies the
    // answer of the check started here.
    mediaProcessAction_->setEnabled(false);
    mediaProcessAction_->setChecked(false);
    mediaProcessAction_->setToolTip(QString::fromLatin1(kManagedByServiceHint));
    mediaServiceLabel_->setText(QStringLiteral("Stopped"));
    mediaServiceGrp_->setVisible(true);
    serviceCheck_->Start();

    // The main tick always runs; the store cycle's timer starts only when the setup allows work.
    timer1_->Start();
    if (state_.WorkAllowed()) storeFileTimer_->Start();
}

void TMainForm::ShowMediaStatus(int state, const QString& hint) {
    mediaServiceLabel_->setToolTip(hint);
    // Each label state sets its own colour; Normal clears the style back to the default.
    switch (MediaLabelState(state)) {
    case MediaLabelState::Normal:
        mediaServiceLabel_->setStyleSheet(QString());
        break;
    case MediaLabelState::CertificateSoon:
        mediaServiceLabel_->setStyleSheet(QStringLiteral("color: #00c0c0;"));
        break;
    case MediaLabelState::CertificateGone:
        mediaServiceLabel_->setStyleSheet(QStringLiteral("color: red;"));
        break;
    }
}

void TMainForm::OnServiceChecked(int serviceState, const QString&) {
    const ServiceCheckOutcome o = ApplyServiceState(serviceState, ServiceDisabledByUser(UserDataDirectory()));
    mediaServiceLabel_->setText(o.statusText);
    mediaProcessAction_->setToolTip(o.hint);
    if (!o.logLine.isEmpty()) LogEvent(o.logLine);
    state_.ServiceInstalled = o.serviceInstalled;
    mediaServiceGrp_->setVisible(o.labelShown);
    mediaProcessAction_->setEnabled(o.menuEnabled);
    // Media processing is set only when the check produced no log line, and it stays off without a
    // disc writer in use.
    if (o.logLine.isEmpty()) SetMediaProcessing(o.mediaProcessing && FolderInUse(setup_.cdWriterDrive));
    // The service runs the storage cycle when it is installed.
    if (o.serviceInstalled) storeCycle_->Enable(false);
}

void TMainForm::ShowLastBatch() {
    // The last batch is shown through the imaging library, as every page the station shows;
    // a batch that cannot be read leaves the box empty and says why.
    const QString batch = setup_.scanDirectory + QStringLiteral("tkimageset.tif");
    QString error;
    // A missing folder or file leaves `error` empty and shows "No batch scanned yet."; a failed
    // load shows the viewer's error text. A 3-page batch shows "Last Scan Batch: 3 page(s)".
    if (FolderInUse(setup_.scanDirectory) && QFileInfo::exists(batch) &&
        batchView_->LoadFile(batch, 0, &error, PageView::LoadFit::Width)) {
        lastBatchText_ = QStringLiteral("Last Scan Batch: %1 page(s)").arg(batchView_->Model().PageCount());
    } else {
        batchView_->Clear();
        lastBatchText_ = error.isEmpty() ? QStringLiteral("No batch scanned yet.") : error;
    }
    scannerDocLabel_->setText(lastBatchText_);
}

bool TMainForm::BackupCounterShown() const {
    // Never shown in peer-group mode and never without a backup destination; remote stations need
    // nothing more, and all other modes also need a disc writer.
    return setup_.mode != OperatingMode::PeerGroup && FolderInUse(setup_.backupDestination) &&
           (setup_.mode == OperatingMode::Remote || FolderInUse(setup_.cdWriterDrive));
}

void TMainForm::ApplyBarcodeSettings() {
    // An empty reason means the engines were set up; any reason is only logged.
    if (const QString why = InitStationEngines(engines_, setup_); !why.isEmpty()) LogEvent(why);
}

void TMainForm::ShowBatchView() {
    // Undoes both ExpandPageView and the problem view: the thumbnail size, fixed policy, top-left
    // alignment and hidden scroll bars come back.
    reviewShown_ = false;
    problemViewShown_ = false;
    if (fixPanel_) fixPanel_->setVisible(false);
    buttonPanel_->setVisible(true);
    drvStatPanel_->setVisible(true);
    detectAction_->setVisible(false);
    currentScannerBox_->setTitle(QStringLiteral("Last Scan Batch"));
    batchView_->SetLastScanBatch(true);
    reviewAction_->setText(ReviewMenuCaption(false));
    decodeDocToolBar_->setVisible(false);
    batchView_->setFixedSize(215, 314);
    batchView_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    batchView_->SetScrollBarsShown(false);
    if (auto* box = qobject_cast<QBoxLayout*>(currentScannerBox_->layout())) {
        box->setAlignment(batchView_, Qt::AlignTop | Qt::AlignLeft);
        box->setStretchFactor(batchView_, 0);
    }
    scannerDocLabel_->setVisible(true);
    progressGroup_->setVisible(true);
    logList_->setVisible(true);
    ShowLastBatch();
    backupGroup_->setVisible(BackupCounterShown());
    RefreshStatus();
    // The problem fix may have switched the storage timer off; it is switched on again here when
    // allowed.
    EnableStorageTimer();
}

void TMainForm::EnableStorageTimer() {
    // The storage timer runs only with a usable setup, without the storage service and outside the
    // problem view.
    if (state_.WorkAllowed() && !state_.ServiceInstalled && !problemViewShown_) storeCycle_->Enable(true);
}

// The page view leaves its thumbnail size and fills the box, with scroll bars and the tool bar.
void TMainForm::ExpandPageView() {
    batchView_->setMinimumSize(0, 0);
    batchView_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    batchView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    batchView_->SetScrollBarsShown(true);
    if (auto* box = qobject_cast<QBoxLayout*>(currentScannerBox_->layout())) {
        box->setAlignment(batchView_, Qt::Alignment());
        box->setStretchFactor(batchView_, 1);
    }
    decodeDocToolBar_->setVisible(true);
}

void TMainForm::ShowReviewView() {
    reviewShown_ = true;
    reviewAction_->setText(ReviewMenuCaption(true));
    scannerDocLabel_->setVisible(false);
    progressGroup_->setVisible(false);
    ExpandPageView();
    // The box has its new size once the layout has run; the page then fills its width.
    currentScannerBox_->layout()->activate();
    batchView_->FitWidth();
}

void TMainForm::ToggleReview() {
    // While the problem view is open, the review toggle does nothing, so the page view keeps the
    // problem image.
    if (problemViewShown_) return; // the problem view has the page view
    if (reviewShown_)
        ShowBatchView();
    else
        ShowReviewView();
}

void TMainForm::SetCounter(QLabel* label, const CounterText& counter) {
    label->setText(counter.text);
    // Only CounterColour::Red gets a colour; every other value clears back to the default style.
    label->setStyleSheet(counter.colour == CounterColour::Red ? QStringLiteral("color: red;") : QString());
}

void TMainForm::RefreshStatus() {
    // Asynchronous: the counts come back through Refreshed into ShowStatus.
    status_->Request(setupSnapshot_);
}

void TMainForm::ShowStatus(const StatusCounters& c) {
    SetCounter(scannedWaitingLabel_, c.scanned);
    SetCounter(decodedWaitingLabel_, c.decoded);
    SetCounter(cdGroupLabel_, c.backup);
    SetCounter(problemGrpLabel_, c.problems);
    SetCounter(systemLabel_, c.lis);

    // The drives were read on the worker with the counts; nothing here touches the file system.
    pageVaneGauge_->setValue(UsedPercent(drives_.scan.freePerMille));
    if (drives_.images) imagesGauge_->setValue(UsedPercent(drives_.images->freePerMille));
    // Disc media is evaluated again only while the disc group is not hidden and DiscMediaDue says
    // the backup count or media name calls for it. Missing media readings count as empty
    // DriveFigures.
    if (!cdWriterGrp_->isHidden() && DiscMediaDue(c.backup.text, mediaName_)) {
        const DiscMediaView media =
            EvaluateDiscMedia(setup_, drives_.media.value_or(DriveFigures{}), state_.MediaProcessing);
        for (const QString& line : media.log)
            LogEvent(line);
        // Media processing changes only when the evaluation disagrees with the current flag, so
        // the caption is not rewritten on every refresh.
        if (media.mediaProcessing != state_.MediaProcessing) SetMediaProcessing(media.mediaProcessing);
        cdWriterGauge_->setVisible(media.gaugeShown);
        cdWriterGauge_->setValue(media.gauge);
        cdWriterLabel_->setText(media.label);
        cdWriterGrp_->setTitle(media.title);
        mediaName_ = media.mediaName;
    }
    // The service's event lines are pulled only while the service is installed.
    if (state_.ServiceInstalled) ShowServerEvents();
    if (tray_)
        tray_->setToolTip(QStringLiteral("PageVaneNG\nImages Scanned %1\nImages Decoded %2\nProblems %3")
                              .arg(c.scanned.text, c.decoded.text, c.problems.text));
    emit StatusShown();
}

void TMainForm::ShowServerEvents() {
    if (state_.DebugMode) LogEvent(QStringLiteral("FD8.Updating Server events"));
    // The service's own lines go on top of the list, newest on top; "event.log" keeps the
    // station's lines only.
    for (const QString& line : serviceEvents_.NewLines(true)) {
        // These lines go to the list through AddListLine, not LogEvent, so they are not written
        // into the station's own log file.
        eventLog_.AddListLine(line);
        if (logList_) logList_->insertItem(0, line);
    }
    // The label follows the service: "Paused" while it is paused.
    if (!serviceCheck_->IsRunning()) serviceCheck_->Start();
}

void TMainForm::BuildScanning() {
    sane_ = std::make_unique<SaneThread>();
    ScanHooks hooks;
    // A cancelled dialog gives an empty id.
    hooks.askScannerId = [this] {
        bool ok = false;
        const QString id = QInputDialog::getText(this, kScannerIdCaption, kScannerIdPrompt, QLineEdit::Normal,
                                                 QString(), &ok);
        return ok ? id : QString();
    };
    // Off always disables the store cycle; on goes through EnableStorageTimer, so the service and
    // the problem view can still keep it off.
    hooks.storageTimer = [this](bool on) {
        if (!on)
            storeCycle_->Enable(false);
        else
            EnableStorageTimer();
    };
    hooks.ensureDocumentStore = [this] {
        EnsureDocumentStoreForScan(module_, [this](const QString& line) { LogEvent(line); });
    };
    // The scan ends before decoding starts: decoding begins on the next turn of the event
    // loop, so that what the scan's end resets does not undo what decoding sets.
    hooks.decode = [this](const QString& batchFile) {
        QMetaObject::invokeMethod(
            this, [this, batchFile] { StartDecoding(batchFile); }, Qt::QueuedConnection);
    };
    scanController_ =
        std::make_unique<ScanController>(state_, setup_, *sane_, ConfigurationDirectory(), hooks,
                                         [this](const QString& line) { LogEvent(line); });
    // The controller takes the menu's starting state here; later toggles reach it through the
    // toggled connection.
    scanController_->SetUseFeeder(useAdfAction_->isChecked());

    connect(setInterfaceAction_, &QAction::triggered, this, &TMainForm::OpenSetInterface);
    connect(useAdfAction_, &QAction::toggled, this, [this](bool on) { scanController_->SetUseFeeder(on); });
    connect(setSizeAndScanAction_, &QAction::triggered, this, [this] {
        if (scanAllowed_) scanController_->DoScanning(true);
    });
    // The handlers test the right again: a shortcut or a late click never scans without it.
    connect(scanButton_, &QPushButton::clicked, this, [this] {
        if (scanAllowed_) scanController_->DoScanning(true);
    });
    connect(scanMoreButton_, &QPushButton::clicked, this, [this] {
        if (scanAllowed_) scanController_->DoScanning(false);
    });
    connect(scanController_.get(), &ScanController::busyChanged, this, [this] { UpdateScanButtons(); });
    connect(scanController_.get(), &ScanController::dialogWanted, this, &TMainForm::OpenScanDialog);
    connect(scanController_.get(), &ScanController::finished, this, &TMainForm::OnScanFinished);

    scanProgress_ =
        new QProgressDialog(QStringLiteral("Scanning..."), QStringLiteral("Cancel"), 0, 100, this);
    scanProgress_->setObjectName(QStringLiteral("ScanProgress"));
    scanProgress_->setWindowTitle(QStringLiteral("Scanning"));
    scanProgress_->setAutoClose(false);
    scanProgress_->setAutoReset(false);
    scanProgress_->setMinimumDuration(0);
    scanProgress_->reset();
    scanProgress_->hide();
    connect(scanProgress_, &QProgressDialog::canceled, this, [this] { scanController_->Cancel(); });
    connect(scanController_.get(), &ScanController::pageStarted, this, [this](int page) {
        scanProgress_->setLabelText(QStringLiteral("Scanning page %1...").arg(page));
        scanProgress_->setValue(0);
        if (!scanProgress_->isVisible()) scanProgress_->show();
    });
    // A negative percent turns the dialog into a busy indicator with range 0 to 0; any other value
    // restores the 0 to 100 range.
    connect(scanController_.get(), &ScanController::progress, this, [this](int, int percent) {
        if (percent < 0) {
            scanProgress_->setRange(0, 0);
        } else {
            scanProgress_->setRange(0, 100);
            scanProgress_->setValue(percent);
        }
    });
    connect(scanController_.get(), &ScanController::pageScanned, this,
            [this](int pages) { LogEvent(QStringLiteral("Page %1 scanned").arg(pages)); });
    // After the last page (or a cancel) the batch is flushed to disk and takes the place of
    // the last one: the dialog says so instead of naming a page that has been scanned.
    connect(scanController_.get(), &ScanController::saving, this, [this](int pages) {
        scanProgress_->setLabelText(QStringLiteral("Saving the batch (%1 page(s))...").arg(pages));
        scanProgress_->setRange(0, 0);
        if (!scanProgress_->isVisible()) scanProgress_->show();
    });
}

void TMainForm::UpdateScanButtons() {
    // Idle means no scan is busy and no decoding runs; both runners are null-checked because this
    // can run before they exist.
    const bool idle = (!scanController_ || !scanController_->Busy()) && !(decode_ && decode_->Running());
    scanButton_->setEnabled(scanAllowed_ && idle);
    scanMoreButton_->setEnabled(scanAllowed_ && idle);
    setSizeAndScanAction_->setEnabled(scanAllowed_ && idle);
    // "Set Interface" needs only an idle station, not the scan right.
    setInterfaceAction_->setEnabled(idle);
}

void TMainForm::OpenSetInterface() {
    auto* dialog = new TSetInterfaceDialog(
        *sane_, ConfigurationDirectory(), [this](const QString& line) { LogEvent(line); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog without blocking; it deletes itself when closed.
    dialog->open();
}

void TMainForm::OpenScanDialog(const ScanDialogChoice& defaults) {
    auto* dialog = new TScanDialog(*sane_, defaults, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { scanController_->Continue(dialog->Choice()); });
    connect(dialog, &QDialog::rejected, this, [this] { scanController_->Abort(); });
    dialog->open();
}

void TMainForm::OnScanFinished(const QString& message) {
    // The progress dialog has neither auto close nor auto reset, so it is reset and hidden here by
    // hand.
    scanProgress_->reset();
    scanProgress_->hide();
    ShowLastBatch();
    RefreshStatus();
    if (!message.isEmpty()) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("PageVaneNG"), message,
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ScanMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void TMainForm::BuildDecoding() {
    decode_ = std::make_unique<DecodeRunner>(module_.Folders());
    decodeProgress_ = new QProgressBar;
    decodeProgress_->setObjectName(QStringLiteral("DecodeProgress"));
    // %v and %m show the pages done and the total from the Progress signal.
    decodeProgress_->setFormat(QStringLiteral("Decoding page %v of %m"));
    decodeProgress_->hide();
    statusBar()->addPermanentWidget(decodeProgress_);
    connect(decode_.get(), &DecodeRunner::LogLine, this, &TMainForm::LogEvent);
    connect(decode_.get(), &DecodeRunner::SummaryChanged, scannerDocLabel_, &QLabel::setText);
    connect(decode_.get(), &DecodeRunner::Progress, this, [this](int done, int total) {
        decodeProgress_->setRange(0, total);
        decodeProgress_->setValue(done);
    });
    connect(decode_.get(), &DecodeRunner::Finished, this, &TMainForm::OnDecodeFinished);
    // A click on "Images Decoded" or "Awaiting Lab IS" decodes the batch in the Scan Directory
    // again, as `--decode-last` does.
    const auto decodeLast = [this] {
        // A click does nothing without the scan right or while a scan or decoding is running.
        if (!scanAllowed_ || (scanController_ && scanController_->Busy()) || decode_->Running()) return;
        const QString found = FindFileNoCase(setup_.scanDirectory, kBatchFile);
        // FindFileNoCase finds the batch file in any letter case; if none is found, kBatchFile's
        // own name is used.
        StartDecoding(setup_.scanDirectory + (found.isEmpty() ? kBatchFile : found));
    };
    for (QLabel* counter : {decodedWaitingLabel_, systemLabel_}) {
        counter->setCursor(Qt::PointingHandCursor);
        // Both counters share one handler; each filter is owned by its label.
        new ClickFilter(counter, decodeLast);
    }
}

void TMainForm::StartDecoding(const QString& batchFile) {
    // Only the latest request waits: a second request while decoding replaces the first pending
    // one.
    if (decode_->Running()) {
        pendingDecode_ = batchFile;
        return;
    }
    if (!decode_->Start(setupSnapshot_, batchFile)) return; // closing
    // The intake and the store cycle stay off while decoding runs; OnDecodeFinished switches them
    // back on.
    state_.STOPFAXING = true;
    storeCycle_->Enable(false);
    // Range 0 to 0 shows a busy bar until the first Progress signal gives the page count.
    decodeProgress_->setRange(0, 0);
    decodeProgress_->show();
    UpdateScanButtons();
}

void TMainForm::OnDecodeFinished(bool ok, const QString& messageCaption, const QString& message) {
    // During close no message is shown and nothing pending starts.
    if (decode_->Stopping()) return; // closing: nothing starts again
    decodeProgress_->hide();
    if (!message.isEmpty()) {
        // Only this caption gets a critical icon; every other message is a warning.
        const bool sizeProblem = messageCaption == QStringLiteral("SCANNER SIZE PROBLEM");
        auto* box = new QMessageBox(sizeProblem ? QMessageBox::Critical : QMessageBox::Warning,
                                    messageCaption, message, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("DecodeMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // std::exchange clears the pending name before starting it, so the same batch is not decoded
    // twice.
    if (!pendingDecode_.isEmpty()) StartDecoding(std::exchange(pendingDecode_, QString()));
    // If the pending batch started, the flags stay as they are until that run finishes.
    if (!decode_->Running()) {
        // A scan that went on while an older batch was decoded keeps the intake and the
        // storage timer off; it switches them back itself when it ends.
        if (!scanController_->Busy()) {
            state_.STOPFAXING = false;
            EnableStorageTimer();
        }
        // Decoding that ended before its summary leaves the last batch shown as it was.
        if (scannerDocLabel_->text() == QStringLiteral("Sorting..")) ShowLastBatch();
        UpdateScanButtons();
    }
    RefreshStatus();
    emit DecodingDone(ok);
}

void TMainForm::BuildProblemFix() {
    // The storage timer hook behaves like the one in BuildScanning: off always disables it, and on
    // honours EnableStorageTimer's conditions.
    ProblemFixEnvironment env{setup_,
                              ImagingLibrary::Instance(),
                              engines_.main,
                              [this]() -> TDocumentDetectionStream* {
                                  // Reopened for every problem: definitions added meanwhile count.
                                  StationDocumentStore().CloseDocumentStore();
                                  EnsureDocumentStoreForScan(module_,
                                                             [this](const QString& line) { LogEvent(line); });
                                  return StationDocumentStore().Store();
                              },
                              {},
                              [this](const QString& line) { LogEvent(line); },
                              [this](bool on) {
                                  if (!on)
                                      storeCycle_->Enable(false);
                                  else
                                      EnableStorageTimer();
                              }};
    fix_ = std::make_unique<TProblemFix>(env);
    fixPanel_ = new ProblemFixPanel(*fix_, setup_);
    fixPanel_->setVisible(false);
    // Index 0 places the fix panel left of the button panel, which ShowProblemView hides.
    topLayout_->insertWidget(0, fixPanel_, 1);
    connect(fix_.get(), &TProblemFix::problemLoaded, this, &TMainForm::ShowProblemView);
    connect(fix_.get(), &TProblemFix::closed, this, &TMainForm::ShowBatchView);
    connect(fixProbsButton_, &QPushButton::clicked, this, &TMainForm::OpenProblemFix);
    problemGrpLabel_->setCursor(Qt::PointingHandCursor);
    new ClickFilter(problemGrpLabel_, [this] {
        // A click while a problem is already shown does nothing.
        if (!problemViewShown_) OpenProblemFix();
    });
    connect(detectAction_, &QAction::triggered, this, [this] {
        // DetectBarcodes runs synchronously on this thread, so the wait cursor covers the whole
        // call.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        fix_->DetectBarcodes();
        QApplication::restoreOverrideCursor();
    });
    // The tool bar's turns are the problem's turn.
    connect(batchView_, &PageView::Changed, this, [this] {
        if (!problemViewShown_) return;
        // Only the difference is passed on: a view at 90 with the problem at 0 calls Rotate(90),
        // and equal values call nothing.
        const int delta = batchView_->Model().Rotation() - fix_->Rotation();
        if (delta != 0) fix_->Rotate(delta);
    });
}

bool TMainForm::OpenProblemFix() {
    // The button's enabled state carries the fix-problems right from SetUser, so a click on the
    // problems counter is limited by the same right.
    if (!fixProbsButton_->isEnabled()) return false;
    return fix_->Open(rights_);
}

void TMainForm::ShowProblemView(const QString& path) {
    problemViewShown_ = true;
    reviewShown_ = false;
    logList_->setVisible(false);
    scannerDocLabel_->setVisible(false);
    progressGroup_->setVisible(false);
    buttonPanel_->setVisible(false);
    drvStatPanel_->setVisible(false);
    fixPanel_->setVisible(true);
    detectAction_->setVisible(true);
    currentScannerBox_->setTitle(QStringLiteral("Problem Image"));
    batchView_->SetLastScanBatch(false);
    // The fix panel, the page view and the tool bar take the places of the log, the counters, the
    // buttons and the drive status.
    ExpandPageView();
    // The box has its new size once the layout has run; the page is then drawn once, fitted.
    currentScannerBox_->layout()->activate();
    QString error;
    // On a failed load the failure is logged and the view is still fitted to its height.
    if (!batchView_->LoadFile(path, 0, &error, PageView::LoadFit::Height)) {
        LogEvent(QStringLiteral("F1.Error Loading filename ") + path);
        batchView_->FitHeight();
    }
    fixPanel_->Refresh();
    // Input starts in the new barcode field.
    fixPanel_->Focus(FixControl::NewBarCode);
}

void TMainForm::StartIntake() {
    // Without a usable setup, or before the intake runner exists, nothing starts.
    if (!state_.WorkAllowed() || !intake_) return;
    intake_->Start(setupSnapshot_);
}

void TMainForm::changeEvent(QEvent* event) {
    // The flag is cleared whenever this window becomes the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) state_.AdministrationPage = false;
    QMainWindow::changeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The store cycle is disabled and the main timer stopped first, so no new storage, status or
    // intake run starts while the workers are waited for.
    storeCycle_->Enable(false);
    state_.MarkClosing();
    scanController_->Shutdown();
    timer1_->Stop();
    // Decoding stops after the page in hand and a running storage cycle after the image it
    // is on; the window waits for both.
    decode_->StopAndWait();
    intake_->StopAndWait();
    storage_->StopAndWait();
    event->accept();
}

} // namespace pv
