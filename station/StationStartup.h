#pragma once
// The station's start-up checks, in their order: the Qt Sql driver that "pagevane.udl"
// names, the single instance, the setup file. Each refusal has its text; the program
// shows it (a box with a window, standard error in --batch) and ends.
#include "SetupLoader.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pv {

inline constexpr char kStationName[] = "PageVaneNG";
inline constexpr char kNoSqlClientMessage[] =
    "Microsoft SQL CLIENT Driver not detected. Pagevane will close.";
inline constexpr char kAlreadyRunningMessage[] = "PageVaneNG already running.";
inline constexpr char kNeedsConfigurationText[] = "\r\nPageVaneNG needs to be configured.";
inline constexpr char kUnableToCompleteCaption[] = "Unable to Complete Configuration";
inline constexpr char kSetupEditorName[] = "PageVaneCfg";
inline constexpr char kDemoCommand[] = "bash tools/run.sh";

// The station's switches: "/debug" and "/admin" (any case, also "--debug"/"--admin") as
// first or second parameter; "--batch" anywhere, and in that mode "--debug" anywhere.
struct StationSwitches {
    bool debug = false;
    bool admin = false;
    bool batch = false;
};
StationSwitches ParseStationSwitches(const QStringList& arguments); // without the program name

// The Qt Sql driver the data link file in `configDir` (else `programDir`) names;
// the embedded default when there is none or it cannot be read.
QString ConfiguredSqlDriver(const QString& configDir, const QString& programDir);
// The Debian package that brings a Qt Sql driver, for the refusal's log line.
QString SqlDriverPackage(const QString& driverName);

// Where pagevane.inf is: the configuration directory, else the program directory; empty
// when in neither.
QString LocateSetupFile(const QString& configDir, const QString& programDir);

// The refusal when no setup file exists and no setup editor is installed: the folders
// looked in, the variable that moves the configuration directory and the demo command.
QString NoSetupMessage(const QString& configDir, const QString& programDir);
// The refusal when the configuration directory cannot be created.
QString ConfigDirectoryMessage(const QString& configDir, const QString& error);

// The outcome of the checks before the window (or the batch run) is built.
struct StartupDecision {
    enum class Outcome {
        Proceed,
        NoSqlClient,
        AlreadyRunning,
        NoSetupEditorStarted,
        NoSetup,
        NoConfigDirectory
    };
    Outcome outcome = Outcome::Proceed;
    QString message;   // the refusal's text; empty with Proceed
    QString logLine;   // a line for the log (the driver's package); may be empty
    QString setupPath; // with Proceed: the setup file to load
};

// The steps the checks take with the world, given by the program (and by tests).
struct StartupEnvironment {
    QString configDir;  // with its trailing "/"
    QString programDir; // with its trailing "/"
    std::function<bool(const QString& driver)> sqlClientInstalled;
    // Takes the single-instance lock; false when another station holds it.
    std::function<bool()> claimInstance;
    // Asks the running station to come forward.
    std::function<void()> activateRunning;
    // Starts the setup editor with `arguments` in the program directory; false when it
    // is not installed or cannot be started.
    std::function<bool(const QStringList& arguments)> startSetupEditor;
};

// Runs the checks in order: configuration directory, SQL driver, single instance,
// setup file.
StartupDecision RunStartupChecks(const StartupEnvironment& env);

// The setup as the station starts with it. A setup that fails the loader's checks
// is reported (the editor is started on it) and the station runs without scanning,
// intake and storage until a valid one is loaded at the next start.
struct StationSetupLoad {
    bool usable = false;
    setupinformation setup;
    QString message; // the loader's error followed by kNeedsConfigurationText; empty when usable
    bool editorStarted = false;
};
StationSetupLoad LoadStationSetup(const QString& setupPath, const QString& configDir,
                                  const std::function<bool(const QStringList&)>& startSetupEditor);

class RunningInstance;

// The environment of a real start: this machine's folders and SQL drivers, the station's
// single-instance lock `instance` claimed under `windowTitle`, and the setup editor in the
// program folder.
StartupEnvironment RealStartupEnvironment(RunningInstance& instance, const QString& windowTitle);

// Starts `programDir` + "PageVaneCfg" detached with `arguments`, working in `programDir`.
bool StartSetupEditor(const QString& programDir, const QStringList& arguments);

} // namespace pv
