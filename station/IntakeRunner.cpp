/*
 * Runs FaxIntake on a DatabaseWorker's thread so the window thread is not blocked. Start posts one
 * job, guarded by running_. The job rebuilds the intake when the setup pointer changes, installs a
 * decode function bound to the worker's module for that run, runs the intake, then publishes the
 * entry count and emits Finished.
 */
#include "IntakeRunner.h"

#include "FaxIntake.h"
#include "ImagingLibrary.h"
#include "ScanWorkFiles.h"
#include "StationDecoding.h"
#include "StationState.h"
#include "StationTimers.h"

#include <exception>

namespace pv {

IntakeRunner::IntakeRunner(ModuleFolders folders, StationState& state, QObject* parent)
    : QObject(parent), state_(state),
      worker_(std::make_unique<DatabaseWorker>(std::move(folders),
                                               [this](const QString& line) { emit LogLine(line); })) {}

IntakeRunner::~IntakeRunner() {
    // Stopping before the worker is reset lets a posted job finish while this object's members
    // still exist.
    StopAndWait();
    worker_.reset();
}

bool IntakeRunner::Start(std::shared_ptr<const setupinformation> setup) {
    // exchange claims the run atomically, so a second Start during a run returns false without
    // posting.
    if (stop_.load() || running_.exchange(true)) return false;
    worker_->Post([this, setup = std::move(setup)](TImageDataModule& module) {
        const auto log = [this](const QString& line) { emit LogLine(line); };
        int decodedFiles = 0;
        try {
            // The fax list lives as long as the setup it was made with.
            if (!intake_ || setup_ != setup) {
                intake_.reset();
                setup_ = setup;
                ImagingLibrary& imaging = ImagingLibrary::Instance();
                imaging.EnsureImagingLibrary();
                intake_ = std::make_unique<FaxIntake>(FaxIntakeEnvironment{
                    *setup_, state_, imaging, log, {}, {}, kTimer1IntervalMs / 1000, false, {}});
            }
            // Decoding is set up for a run only when a file is taken.
            std::unique_ptr<StationDecoding> decoding;
            intake_->SetDecode([&](const QString& batchFile) {
                if (!decoding) decoding = std::make_unique<StationDecoding>(*setup_, module, log);
                const BatchDecodeHold hold(batchFile);
                return decoding->Decoder().Decode(DecodeSource{batchFile, true});
            });
            for (const FaxIntakeOutcome& outcome : intake_->Run())
                if (outcome.decoded) ++decodedFiles;
            // The decode lambda captures the local decoding by reference, so it is cleared before
            // that object goes out of scope.
            intake_->SetDecode({});
            // entries_ is atomic so that EntryCount can be read from the window thread.
            entries_ = intake_->EntryCount();
        } catch (const std::exception& e) {
            log(QStringLiteral("Fax/Scan To intake stopped by an error: ") +
                QString::fromLocal8Bit(e.what()));
        }
        // running_ is cleared before Finished, so a handler of Finished can start the next run.
        running_ = false;
        emit Finished(decodedFiles);
    });
    return true;
}

void IntakeRunner::StopAndWait() {
    stop_ = true;
    worker_->Wait();
}

} // namespace pv
