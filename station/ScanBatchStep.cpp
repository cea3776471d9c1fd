/*
 * Registers the command-line batch step that scans one batch and hands it to decoding. Run first
 * checks the Scanner ID and the scan directory. If the work file still holds pages from an earlier
 * scan, it only brings them into the batch file and queues that for decoding. Otherwise it marks
 * the station busy and builds a request from the last batch's settings. It scans on a private
 * SaneThread while a local QEventLoop waits for scanFinished, writes a report line per page and
 * refreshes the batch file from the work file. Once set, the busy flags are cleared on every later
 * return.
 */
#include "ScanBatchStep.h"

#include "BatchRunner.h"
#include "ConfigDirectory.h"
#include "ImagingLibrary.h"
#include "LastBatch.h"
#include "SaneThread.h"
#include "ScanDevicePreference.h"
#include "ScanDocumentStore.h"
#include "ScanOutcomeText.h"
#include "ScanWorkFiles.h"
#include "SetupInformation.h"
#include "StationState.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

namespace pv {

namespace {

const QString kScanOption = QStringLiteral("--scan");
const QString kDeviceOption = QStringLiteral("--device");

QString DeviceArgument(const QStringList& arguments) {
    // The value is the argument after the first --device, matched case-insensitively; a --device
    // in last place has no value and is skipped, giving an empty name.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i].compare(kDeviceOption, Qt::CaseInsensitive) == 0) return arguments[i + 1];
    return {};
}

class ScanStep final : public BatchStep {
public:
    int Order() const override { return 20; }
    QString Name() const override { return QStringLiteral("scan"); }
    QString Usage() const override { return QStringLiteral("--scan [--device NAME]"); }
    // --scan consumes one argument and --device with a following value consumes two; a --device in
    // last place is not taken.
    bool TakesOption(const QStringList& arguments, qsizetype index, int* consumed) const override {
        const QString& a = arguments[index];
        if (a.compare(kScanOption, Qt::CaseInsensitive) == 0) {
            *consumed = 1;
            return true;
        }
        if (a.compare(kDeviceOption, Qt::CaseInsensitive) == 0 && index + 1 < arguments.size()) {
            *consumed = 2;
            return true;
        }
        return false;
    }
    bool Enabled(const QStringList& arguments, const StationState& state) const override {
        // --device alone does not enable the step; --scan must be present.
        return state.WorkAllowed() && arguments.contains(kScanOption, Qt::CaseInsensitive);
    }
    BatchStepResult Run(BatchContext& context) override;
};

BatchStepResult Failure(const QString& error) {
    BatchStepResult result;
    result.ok = false;
    result.error = error;
    return result;
}

BatchStepResult ScanStep::Run(BatchContext& context) {
    const setupinformation& setup = context.setup;
    const auto log = [&context](const QString& line) {
        if (context.log) context.log(line);
    };
    // A Scanner ID of only spaces counts as unset.
    if (setup.scannerID.trimmed().isEmpty())
        return Failure(
            QStringLiteral("No Scanner ID is set for this station (setup record 18); nothing was scanned."));
    const QString scanDir = setup.scanDirectory;
    if (scanDir.isEmpty() || !QFileInfo(scanDir).isDir())
        return Failure(QStringLiteral("The Scan Directory \"") + scanDir +
                       QStringLiteral("\" does not exist."));

    EnsureDocumentStoreForScan(context.module, log);

    // Pages a failed refresh left in the work file come first: they were scanned, their
    // paper has gone through, and a new scan must not overwrite them.
    const QString pending = ScanWorkFilePath(scanDir, kScanWorkFile);
    // These pages are brought in without scanning; the scan waits for the next run.
    if (TiffFilePageCount(pending) > 0) {
        const QString batchFile = ScanWorkFilePath(scanDir, kBatchFile);
        // The batch file is not replaced while decoding reads it.
        if (BatchBeingDecoded(batchFile)) return Failure(QStringLiteral("The scan batch is being decoded."));
        const BatchRefresh refresh = RefreshBatchFile(scanDir);
        if (!refresh.movedAside.isEmpty())
            log(QStringLiteral("The unfinished batch was moved aside to ") + refresh.movedAside);
        if (refresh.outcome == BatchRefresh::Outcome::Failed) {
            log(kRefreshFailedMessage);
            return Failure(kRefreshFailedMessage + QStringLiteral(" (") + refresh.error + QLatin1Char(')'));
        }
        log(QStringLiteral("The pages of the last scan were brought into the batch for decoding; the next "
                           "run scans again."));
        context.toDecode.push_back({batchFile, true});
        return {};
    }

    StationState& state = context.state;
    // Every return below this point calls idle() first.
    state.STOPFAXING = true;
    state.StationBusy = true;
    state.StationBusy2 = true;
    const auto idle = [&state] {
        state.STOPFAXING = false;
        state.StationBusy = false;
        state.StationBusy2 = false;
    };

    const QString batchFile = ScanWorkFilePath(scanDir, kBatchFile);
    ImagingLibrary& imaging = ImagingLibrary::Instance();
    const TilInfo til = ReadLastBatchSettings(imaging, batchFile, log, state.DebugMode);

    ScanRequest request;
    request.device = ScannerDeviceFor(DeviceArgument(context.arguments), ConfigurationDirectory());
    request.workFile = pending;
    request.resolution = til.ScanResolution();
    request.outputBits = 1; // the last batch's codes: black and white
    // feederMode 0 follows the last batch's useFeeder, 1 means no feeder and any other value the
    // feeder; for example mode 0 with useFeeder true scans from the feeder.
    request.useFeeder = til.feederMode == 0 ? til.useFeeder : til.feederMode != 1;

    // Local to this run: when Run returns, its destructor closes the scanner and the library on
    // their own thread and stops it.
    SaneThread sane;
    QEventLoop loop;
    ScanResult result;
    QObject::connect(&sane, &SaneThread::log, &loop, [&log](const QString& line) { log(line); });
    // Both connections use the loop as context and are made before Scan posts the work, so no
    // signal is missed; exec returns at scanFinished.
    QObject::connect(&sane, &SaneThread::scanFinished, &loop, [&](const ScanResult& r) {
        result = r;
        loop.quit();
    });
    sane.Scan(request);
    loop.exec();

    BatchStepResult step;
    // One line per finished page even when the scan stopped early; three pages at 300 dpi give
    // three "scanned" lines reading "300 dpi, 1 bit".
    for (int page = 1; page <= result.pages; ++page)
        step.pages.push_back(
            {Name(), kBatchFile, page, QStringLiteral("scanned"),
             QStringLiteral("%1 dpi, %2 bit").arg(result.resolution).arg(result.outputBits)});
    if (result.outcome == ScanResult::Outcome::NoDevice) {
        idle();
        log(kTwainInterfaceProblem);
        return Failure(kTwainInterfaceProblem + QStringLiteral(": ") + result.error +
                       (request.device.isEmpty() ? QStringLiteral(" (name one with --device)") : QString()));
    }
    // No page was scanned (for example an empty feeder), so there is nothing to refresh or decode.
    if (!result.Decodable()) {
        idle();
        const QString text = ScanOutcomeMessage(result);
        log(text);
        step.ok = false;
        step.error = text;
        return step;
    }
    // Cancelled or Failed with pages kept: the pages are used, and one "failed" line follows them;
    // after four pages it is numbered 5.
    if (result.outcome != ScanResult::Outcome::Complete) {
        const QString text = ScanOutcomeMessage(result);
        log(text);
        step.pages.push_back({Name(), kBatchFile, result.pages + 1, QStringLiteral("failed"), text});
    }
    const BatchRefresh refresh = RefreshBatchFile(scanDir);
    if (!refresh.movedAside.isEmpty())
        log(QStringLiteral("The unfinished batch was moved aside to ") + refresh.movedAside);
    // The flags are cleared before the refresh result is checked, so the failure return below
    // leaves the station idle too.
    idle();
    // Any outcome but Replaced leaves the pages in the work file, where the pending branch above
    // picks them up next run.
    if (refresh.outcome != BatchRefresh::Outcome::Replaced) {
        log(kRefreshFailedMessage);
        step.ok = false;
        step.error = kRefreshFailedMessage + QStringLiteral(" (") + refresh.error +
                     QStringLiteral("); the new pages stay in ") + kScanWorkFile +
                     QStringLiteral(" and are brought in by the next scan");
        return step;
    }
    // The batch goes on to decoding in this run.
    context.toDecode.push_back({batchFile, true});
    return step;
}

} // namespace

void RegisterScanStep(BatchStepRegistry& registry) {
    registry.Register(std::make_unique<ScanStep>());
}

} // namespace pv
