/*
 * Runs `PageVaneNG --batch` in a fixed order: argument check, start-up checks, setup load and
 * install, service state, image data module, the registered steps, then one status refresh. The
 * counter lines and the media service status go to `out`; every log line goes to the event log and
 * to `err`. Each refusal before the steps returns kBatchExitNoStart. After that the steps' exit
 * code is returned, and the report is written whatever that code is.
 */
#include "StationBatch.h"

#include "BatchRunner.h"
#include "EventLog.h"
#include "ImageDataModule.h"
#include "MediaServiceStatus.h"
#include "RunningInstance.h"
#include "SqlClient.h"
#include "StateFiles.h"
#include "StationFolders.h"
#include "StationServiceCheck.h"
#include "StationSetup.h"
#include "StationStartup.h"
#include "StationState.h"
#include "StatusRefresh.h"

#include <QTextStream>

namespace pv {

int RunStationBatch(const QStringList& arguments, const BatchStepRegistry& registry, QTextStream& out,
                    QTextStream& err) {
    // Arguments are checked before anything is started or locked, so a usage error leaves no trace
    // but the usage text.
    const QString usageError = CheckBatchArguments(arguments, registry);
    if (!usageError.isEmpty()) {
        err << usageError << '\n' << BatchUsage(registry) << '\n';
        return kBatchExitNoStart;
    }
    const StationSwitches switches = ParseStationSwitches(arguments);

    RunningInstance instance(QString::fromLatin1(kStationName));
    StartupEnvironment env = RealStartupEnvironment(instance, QStringLiteral("PageVaneNG --batch"));
    // No display here: the setup editor is a window program and is not started.
    env.startSetupEditor = {};
    const StartupDecision decision = RunStartupChecks(env);
    if (!decision.logLine.isEmpty()) err << decision.logLine << '\n';
    if (decision.outcome != StartupDecision::Outcome::Proceed) {
        err << decision.message << '\n';
        return kBatchExitNoStart;
    }

    EventLog eventLog(env.configDir);
    // Flushing after each line keeps `err` in step with the event log if the run stops partway.
    const auto log = [&eventLog, &err](const QString& line) {
        eventLog.LogEvent(line);
        err << line << '\n';
        err.flush();
    };

    // A setup that is not usable refuses the run before the service is queried or the module is
    // opened.
    const StationSetupLoad load = LoadStationSetup(decision.setupPath, env.configDir, {});
    if (!load.usable) {
        err << load.message << '\n';
        return kBatchExitNoStart;
    }
    InstallStationSetup(load.setup);
    const setupinformation& setup = load.setup;

    StationState state;
    state.DebugMode = switches.debug;
    state.SetupUsable = true;
    const ServiceCheckOutcome service =
        ApplyServiceState(QueryServiceState(kMediaServiceName), ServiceDisabledByUser(UserDataDirectory()));
    if (!service.logLine.isEmpty()) log(service.logLine);
    state.ServiceInstalled = service.serviceInstalled;
    state.MediaProcessing = service.mediaProcessing;

    const QString configDir = env.configDir;
    // The config directory is captured by value, so the module's folder callback does not depend
    // on `env` staying alive.
    TImageDataModule module(ModuleFolders{[configDir] { return configDir; }, env.programDir}, log);
    module.LocateDataLink();

    QStringList stepNames;
    for (const auto& step : registry.Steps())
        stepNames << step->Name();
    // The log names the registered steps; with none, the run still does the status refresh.
    log(stepNames.isEmpty()
            ? QStringLiteral("PageVaneNG --batch: no batch steps are built into this program; "
                             "status refresh only.")
            : QStringLiteral("PageVaneNG --batch: steps ") + stepNames.join(QStringLiteral(", ")));

    BatchContext context{setup, state, module, log, arguments};
    // The steps' exit code is kept and returned after the refresh, so a step failure does not skip
    // the report.
    const int code = RunBatchSteps(registry, context, out);

    StatusRefresh refresh(&module, log);
    for (const QString& line : CounterLines(refresh.Refresh(setup)))
        out << line << '\n';
    out << "Media Service\t" << service.statusText << '\n';
    out.flush();
    return code;
}

} // namespace pv
