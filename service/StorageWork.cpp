/*
 * Builds the store thread's work: the database module, then the storage cycle on top of it. The
 * debug switch and the signing digest are read from the service settings file. The cycle's debug
 * hook rereads the switch and passes its value to both the cycle and the service log.
 */
#include "StorageWork.h"

#include "ImagingLibrary.h"

#include <QDir>
#include <QSettings>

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
    // A site whose verifier knows only SHA-1 signatures may ask for them ("Signing Digest" =
    // "SHA-1"); the cycle warns in its log when it signs so.
    QSettings settings(QDir(configurationDirectory).filePath(kServiceSettingsFile), QSettings::IniFormat);
    settings.beginGroup(kServiceSettingsGroup);
    if (settings.value(kSigningDigestKey).toString().compare(QStringLiteral("SHA-1"), Qt::CaseInsensitive) ==
        0)
        context.signingDigest = SigningDigest::Sha1;
    // cycle_ is declared after module_, so it is destroyed first, while the module it refers to
    // still exists.
    cycle_ = std::make_unique<StorageCycle>(*module_, ImagingLibrary::Instance(), context);
    cycle_->OnCheckForDebug = [this] {
        debug_.CheckDebugMode();
        cycle_->SetDebug(debug_.On());
        log_.SetDebug(debug_.On());
    };
    cycle_->onLogEvent = toLog;
    // Called once here so the debug state is set before the first cycle.
    cycle_->OnCheckForDebug();
    if (debug_.On()) log_.logEvent(QStringLiteral("Verbose Logging enabled."));
}

} // namespace pv
