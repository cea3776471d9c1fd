/*
 * Drives an interactive scan as a state machine in step_. It waits for the fax intake to go idle,
 * optionally for the scan dialog, runs the scan on the shared SaneThread, then waits for decoding
 * to release the batch file before refreshing and decoding it. Waiting steps poll with the single
 * timer poll_, and SetStep drops poll_'s connections on every change of step. SaneThread signals
 * are forwarded only while step_ is Scanning. The routes end in End, which clears the busy flags
 * unless closing, restores the storage timer when nothing was decoded, returns to Idle and emits
 * finished.
 */
#include "ScanController.h"

#include "ImagingLibrary.h"
#include "SaneThread.h"
#include "ScanOutcomeText.h"
#include "ScanWorkFiles.h"
#include "ScannerId.h"
#include "StationState.h"

#include <memory>

namespace pv {

namespace {

constexpr int kPollMs = 100;

} // namespace

// Index 1 gives 220 dpi, 2 gives 250, and every other index 300.
int StorageTableResolution(int index) {
    switch (index) {
    case 1:
        return 220;
    case 2:
        return 250;
    default:
        return 300;
    }
}

ScanController::ScanController(StationState& state, setupinformation& setup, SaneThread& sane,
                               QString configDirectory, ScanHooks hooks,
                               std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), state_(state), setup_(setup), sane_(sane),
      configDirectory_(std::move(configDirectory)), hooks_(std::move(hooks)), log_(std::move(log)) {
    qRegisterMetaType<pv::ScanDialogChoice>();
    poll_.setInterval(kPollMs);
    connect(&sane_, &SaneThread::pageStarted, this, [this](int page) {
        if (step_ == Step::Scanning) emit pageStarted(page);
    });
    connect(&sane_, &SaneThread::progress, this, [this](int page, int percent) {
        if (step_ == Step::Scanning) emit progress(page, percent);
    });
    // pages_ follows each finished page, so the count is current before scanFinished arrives.
    connect(&sane_, &SaneThread::pageScanned, this, [this](int pages) {
        if (step_ != Step::Scanning) return;
        pages_ = pages;
        emit pageScanned(pages);
    });
    connect(&sane_, &SaneThread::saving, this, [this](int pages) {
        if (step_ == Step::Scanning) emit saving(pages);
    });
    connect(&sane_, &SaneThread::log, this, [this](const QString& line) {
        if (log_) log_(line);
    });
    connect(&sane_, &SaneThread::scanFinished, this, [this](const ScanResult& result) {
        if (step_ == Step::Scanning) OnScanFinished(result);
    });
    // The scanner settings list of the last batch, as the station reads it at start.
    twainConfig_.LoadFromFile(ScanWorkFilePath(ScanDirectory(), kLastSettingsFile));
}

QString ScanController::ScanDirectory() const {
    return setup_.scanDirectory;
}

QString ScanController::BatchFile() const {
    return ScanWorkFilePath(ScanDirectory(), kBatchFile);
}

// Because poll_ is disconnected here, each waiting step connects its own timeout handler after
// calling SetStep. busyChanged fires only when Busy()'s value changes.
void ScanController::SetStep(Step step) {
    const bool wasBusy = Busy();
    step_ = step;
    poll_.disconnect();
    poll_.stop();
    if (wasBusy != Busy()) emit busyChanged(Busy());
}

void ScanController::SetUseFeeder(bool on) {
    // Mode 2 is feeder on and 1 is off; 0, set nowhere here, means following the last batch's
    // useFeeder.
    info_.feederMode = on ? 2 : 1;
    info_.useFeeder = info_.feederMode != 1;
}

ScanDialogChoice ScanController::DialogDefaults() const {
    ScanDialogChoice choice;
    choice.device = LoadScannerDevice(configDirectory_);
    choice.useFeeder = info_.feederMode == 0 ? info_.useFeeder : info_.feederMode != 1;
    choice.outputBits = OutputBitsForColourDepth(setup_.colourDepthBits);
    choice.resolution = StorageTableResolution(setup_.storageResolutionIndex);
    choice.options = LoadScanDialogValues(configDirectory_);
    return choice;
}

void ScanController::DoScanning(bool showDialog) {
    if (Busy()) return;
    // With no Scanner ID the operator is asked through the hook; with no hook, or an empty answer,
    // nothing is scanned and no step changes.
    if (setup_.scannerID.trimmed().isEmpty()) {
        QString error;
        const QString id =
            hooks_.askScannerId ? AskScannerID(configDirectory_, hooks_.askScannerId, &error) : QString();
        if (!error.isEmpty() && log_) log_(error);
        setup_.scannerID = id.trimmed();
        if (setup_.scannerID.isEmpty()) return;
    }
    if (hooks_.ensureDocumentStore) hooks_.ensureDocumentStore();

    showDialog_ = showDialog;
    faxWaitLogged_ = false;
    // Fax intake is asked to stop, then polled until Faxbusy clears; the direct call to check
    // below avoids a 100 ms wait when it is already idle, and the wait is logged once.
    state_.STOPFAXING = true;
    SetStep(Step::WaitingForIntake);
    const auto check = [this] {
        if (state_.Faxbusy) {
            if (!faxWaitLogged_ && log_) log_(QStringLiteral("Fax Process busy...waiting"));
            faxWaitLogged_ = true;
            return;
        }
        AfterIntake();
    };
    connect(&poll_, &QTimer::timeout, this, check);
    poll_.start();
    check();
}

void ScanController::AfterIntake() {
    // Also reached from check's timer, so its own polling is stopped before anything else.
    poll_.disconnect();
    poll_.stop();
    state_.StationBusy = true;
    state_.StationBusy2 = true;
    // The storage timer stays off from here until End or decoding turns it back on.
    if (hooks_.storageTimer) hooks_.storageTimer(false);
    pages_ = 0;
    failureMessage_.clear();
    info_.batchFileName = ScanDirectory() + QStringLiteral("TKImageset.tif");

    // A failed refresh left scanned pages behind: they come in and are decoded first.
    if (TiffFilePageCount(ScanWorkFilePath(ScanDirectory(), kScanWorkFile)) > 0) {
        if (log_)
            log_(QStringLiteral("The pages of the last scan are brought into the batch and decoded before "
                                "scanning."));
        // Marks that after the refresh the scan still has to be run, as RefreshAndDecode does.
        pendingFirst_ = true;
        SetStep(Step::WaitingForDecoding);
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (!BatchBeingDecoded(BatchFile())) RefreshAndDecode();
        });
        poll_.start();
        if (!BatchBeingDecoded(BatchFile())) RefreshAndDecode();
        return;
    }

    if (showDialog_) {
        // The scan waits here until Continue or Abort.
        SetStep(Step::WaitingForDialog);
        emit dialogWanted(DialogDefaults());
        return;
    }
    // The settings of the last batch; the feeder follows "&Use ADF" when it was used.
    const int feederMode = info_.feederMode;
    info_ = ReadLastBatchSettings(ImagingLibrary::Instance(), BatchFile(), log_, state_.DebugMode);
    info_.feederMode = feederMode;
    if (feederMode == 0) info_.feederMode = info_.useFeeder ? 2 : 1;
    info_.useFeeder = info_.feederMode != 1;
    ScanRequest request;
    request.device = LoadScannerDevice(configDirectory_);
    request.resolution = info_.ScanResolution();
    request.outputBits = 1; // the record's codes: black and white
    request.useFeeder = info_.useFeeder;
    StartScan(request, false);
}

void ScanController::Continue(const ScanDialogChoice& choice) {
    // A choice arriving in any other step is ignored; an empty device name is not saved, the
    // options always are.
    if (step_ != Step::WaitingForDialog) return;
    if (!choice.device.isEmpty()) SaveScannerDevice(configDirectory_, choice.device);
    SaveScanDialogValues(configDirectory_, choice.options);
    storageResolution_ = choice.resolution;
    ScanRequest request;
    request.device = choice.device;
    request.resolution = choice.resolution;
    request.outputBits = choice.outputBits;
    request.useFeeder = choice.useFeeder;
    request.duplex = choice.duplex;
    for (const auto& [name, value] : choice.options)
        request.options.emplace_back(name, value);
    StartScan(request, true);
}

void ScanController::Abort() {
    if (step_ == Step::WaitingForDialog)
        End(QStringLiteral("Scan cancelled before a page was scanned."), false);
}

void ScanController::Cancel() {
    // In WaitingForDecoding or Idle nothing is stopped. During Scanning only the SANE side is
    // told; the end still comes through scanFinished.
    switch (step_) {
    case Step::WaitingForIntake:
        End(QStringLiteral("Scan cancelled while waiting for the fax intake."), false);
        break;
    case Step::WaitingForDialog:
        Abort();
        break;
    case Step::Scanning:
        sane_.Cancel();
        break;
    default:
        break;
    }
}

void ScanController::StartScan(const ScanRequest& base, bool withDialog) {
    ScanRequest request = base;
    // Every scan writes to the scan work file, never straight into the batch file.
    request.workFile = ScanWorkFilePath(ScanDirectory(), kScanWorkFile);
    scannedWithDialog_ = withDialog;
    SetStep(Step::Scanning);
    sane_.Scan(request);
}

void ScanController::OnScanFinished(const ScanResult& result) {
    pages_ = result.pages;
    const QString message = ScanOutcomeMessage(result);
    if (result.outcome == ScanResult::Outcome::NoDevice && log_) log_(kTwainInterfaceProblem);
    if (!message.isEmpty() && log_) log_(message);
    // No page: End without decoding, which also turns the storage timer back on.
    if (!result.Decodable()) {
        End(message, false);
        return;
    }
    // The reported resolution is truncated to an int, so 299.9 becomes 299.
    info_.yResolution = info_.xResolution = static_cast<int>(result.resolution);
    info_.pageCount = result.pages;
    info_.lastBatchText = LastBatchText(info_);
    // Only after a dialog scan: a resolution key holding "-1" is replaced with the resolution the
    // device reported.
    if (scannedWithDialog_) {
        for (const char* key : {"XResolution", "YResolution"})
            if (twainConfig_.Value(QLatin1String(key)).trimmed() == QLatin1String("-1"))
                twainConfig_.SetValue(QLatin1String(key), QString::number(result.resolution));
    }
    // Kept so End can report how the scan ended after decoding has run.
    failureMessage_ = message;
    // The batch file may still be read by decoding: wait until it lets go.
    SetStep(Step::WaitingForDecoding);
    // Shared so that the copies of check made by the timer connection set and read one flag,
    // logging the wait once.
    auto told = std::make_shared<bool>(false);
    const auto check = [this, told] {
        if (BatchBeingDecoded(BatchFile())) {
            if (!*told && log_) log_(QStringLiteral("Waiting for decoding to let go of the batch file."));
            *told = true;
            return;
        }
        RefreshAndDecode();
    };
    connect(&poll_, &QTimer::timeout, this, check);
    poll_.start();
    check();
}

void ScanController::RefreshAndDecode() {
    poll_.disconnect();
    poll_.stop();
    const BatchRefresh refresh = RefreshBatchFile(ScanDirectory());
    if (!refresh.movedAside.isEmpty() && log_)
        log_(QStringLiteral("The batch decoding left unfinished was moved aside to ") + refresh.movedAside);
    // On failure the scanned pages stay in the work file, and AfterIntake brings them in before
    // the next scan.
    if (refresh.outcome == BatchRefresh::Outcome::Failed) {
        pendingFirst_ = false;
        if (log_) {
            log_(kRefreshFailedMessage);
            log_(refresh.error);
        }
        End(kRefreshFailedMessage + QStringLiteral("\nThe new pages are kept in ") + kScanWorkFile +
                QStringLiteral(" and are decoded before the next scan."),
            false);
        return;
    }
    bool decoded = false;
    // Reached when Shutdown cancelled a scan that still kept pages: the batch is recorded with
    // pages_ pages instead of being decoded.
    if (closing_ && refresh.outcome == BatchRefresh::Outcome::Replaced) {
        // No decoding while the window closes: the batch is recorded as not decoded, so
        // that the next scan moves it aside instead of replacing it.
        MarkBatchUnfinished(refresh.batchFile, pages_);
        if (log_) log_(QStringLiteral("The batch scanned while closing was not decoded; it is kept."));
        End(failureMessage_, false);
        return;
    }
    // Decoding runs only for a Replaced batch and a set hook; decoded then tells End that decoding
    // has already seen to the storage timer.
    if (refresh.outcome == BatchRefresh::Outcome::Replaced && hooks_.decode) {
        hooks_.decode(refresh.batchFile);
        decoded = true;
    }
    // The earlier pages are now in the batch, so the scan itself goes ahead. The timer is switched
    // off again because decoding may have turned it on.
    if (pendingFirst_) {
        pendingFirst_ = false;
        if (hooks_.storageTimer) hooks_.storageTimer(false);
        if (showDialog_) {
            SetStep(Step::WaitingForDialog);
            emit dialogWanted(DialogDefaults());
        } else {
            state_.StationBusy = true;
            AfterIntake();
        }
        return;
    }
    End(failureMessage_, decoded);
}

void ScanController::Shutdown() {
    // closing_ is set before Cancel, so the finish of a running scan skips decoding and End leaves
    // the station flags as they are.
    closing_ = true;
    Cancel();
}

void ScanController::End(const QString& message, bool decoded) {
    if (!closing_) {
        state_.STOPFAXING = false;
        state_.StationBusy = false;
        state_.StationBusy2 = false;
    }
    // Decoding switches the storage timer on when it has run; otherwise it is done here.
    if (!decoded && !closing_ && hooks_.storageTimer) hooks_.storageTimer(true);
    SetStep(Step::Idle);
    emit finished(message);
}

} // namespace pv
