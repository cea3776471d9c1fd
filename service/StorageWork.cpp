#include "StorageWork.h"

#include "ImagingLibrary.h"

namespace pv {

StorageWork::StorageWork(const QString& configurationDirectory, std::shared_ptr<const setupinformation> setup,
                         std::atomic<bool>* stopRequest, ServiceLog& log)
    : log_(log), debug_(configurationDirectory, [&log](const QString& line) { log.logEvent(line); }) {
    const auto toLog = [&log](const QString& line) { log.logEvent(line); };
    module_ = std::make_unique<TImageDataModule>(
        ModuleFolders{[configurationDirectory] { return configurationDirectory; }, {}}, toLog);
    StorageCycleContext context;
    context.setup = std::move(setup);
    context.mediaProcessing = true;
    context.isService = true;
    context.stopRequest = stopRequest;
    context.configDirectory = configurationDirectory;
    cycle_ = std::make_unique<StorageCycle>(*module_, ImagingLibrary::Instance(), context);
    cycle_->OnCheckForDebug = [this] {
        debug_.CheckDebugMode();
        cycle_->SetDebug(debug_.On());
        log_.SetDebug(debug_.On());
    };
    cycle_->onLogEvent = toLog;
    cycle_->OnCheckForDebug();
    if (debug_.On()) log_.logEvent(QStringLiteral("Verbose Logging enabled."));
}

} // namespace pv
