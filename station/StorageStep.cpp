/*
 * Wraps the storage cycle as a batch step. Enabled admits it only when work is allowed and no
 * storage service is installed. Run loads the imaging library, builds a cycle context from the
 * batch context and runs one DoStorage. It records one page line per image outcome and fails the
 * step when the database could not be reached. RegisterStationBatchSteps adds the intake, scan,
 * decode and storage steps.
 */
#include "StorageStep.h"

#include "DecodeBatchStep.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "IntakeBatchStep.h"
#include "ScanBatchStep.h"
#include "StationState.h"
#include "StorageCycle.h"

#include <memory>

namespace pv {

bool StorageBatchStep::Enabled(const QStringList&, const StationState& state) const {
    return state.WorkAllowed() && !state.ServiceInstalled;
}

BatchStepResult StorageBatchStep::Run(BatchContext& context) {
    BatchStepResult result;
    ImagingLibrary& imaging = ImagingLibrary::Instance();
    imaging.EnsureImagingLibrary();
    // Without the imaging library the step fails before touching the database. The message names
    // the library folder, or "the program's folder" when that is empty.
    if (!imaging.IsLoaded()) {
        result.ok = false;
        result.error = QStringLiteral("the imaging library could not be loaded from ") +
                       (imaging.LibraryFolder().isEmpty() ? QStringLiteral("the program's folder")
                                                          : imaging.LibraryFolder());
        return result;
    }
    StorageCycleContext cycleContext;
    // The batch setup is copied into shared ownership, as the cycle context holds it.
    cycleContext.setup = std::make_shared<const setupinformation>(context.setup);
    cycleContext.debug = context.state.DebugMode;
    cycleContext.mediaProcessing = context.state.MediaProcessing.load();
    cycleContext.serviceInstalled = context.state.ServiceInstalled.load();
    // A batch run has no administration window. The shutdown flag is left unset, and the stop
    // request comes from the station state.
    cycleContext.adminWindowOpen = [] { return false; };
    cycleContext.stopRequest = &context.state.StorageStopRequest;
    StorageCycle cycle(context.module, imaging, cycleContext);
    cycle.onLogEvent = context.log;
    // Each line records the step name, the file path, page 1, "stored" or "kept", and the cycle's
    // detail text.
    cycle.OnImageOutcome = [&result, this](const QString& path, bool stored, const QString& detail) {
        result.pages.push_back(BatchPageLine{
            Name(), path, 1, stored ? QStringLiteral("stored") : QStringLiteral("kept"), detail});
    };
    // Exceptions from DoStorage are not caught here and reach the batch runner.
    cycle.DoStorage();
    // The step stays ok unless the database failed, whatever outcomes the images had.
    if (cycle.DatabaseFailed()) {
        result.ok = false;
        result.error =
            QStringLiteral("the database could not be reached: ") + context.module.LastDatabaseError();
    }
    return result;
}

void RegisterStationBatchSteps(BatchStepRegistry& registry) {
    RegisterIntakeStep(registry);
    RegisterScanStep(registry);
    RegisterDecodeStep(registry);
    registry.Register(std::make_unique<StorageBatchStep>());
}

} // namespace pv
