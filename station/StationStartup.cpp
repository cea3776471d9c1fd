/*
 * Runs the station's start checks and loads its setup. Switches are parsed from the arguments, the
 * SQL driver comes from the data link file, and pagevane.inf is looked for in the configuration
 * folder, then the program folder. RunStartupChecks stops at the first refusal and returns its
 * outcome and text. It touches the world only through the StartupEnvironment callbacks, which
 * RealStartupEnvironment fills for a real start and a test can replace.
 */
#include "StationStartup.h"

#include "DataLink.h"
#include "RunningInstance.h"
#include "SqlClient.h"
#include "StationFolders.h"
#include "StringManip.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace pv {

namespace {

// Accepts "/name" or "--name" in any case; forms such as "-name" or "/name=x" do not match.
bool IsSwitch(const QString& argument, const QString& name) {
    return argument.compare(QLatin1Char('/') + name, Qt::CaseInsensitive) == 0 ||
           argument.compare(QStringLiteral("--") + name, Qt::CaseInsensitive) == 0;
}

} // namespace

StationSwitches ParseStationSwitches(const QStringList& arguments) {
    StationSwitches s;
    // Only the "--" form counts for batch, and a first pass finds it so the second pass knows the
    // mode wherever it stands: "a b --debug --batch" still sets debug.
    for (const QString& a : arguments)
        if (a.compare(QStringLiteral("--batch"), Qt::CaseInsensitive) == 0) s.batch = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Outside batch, debug counts only in the first two arguments, and admin always does: "a b
        // /admin" leaves admin off.
        const bool early = i < 2;
        if (IsSwitch(arguments[i], QStringLiteral("debug")) && (early || s.batch)) s.debug = true;
        if (IsSwitch(arguments[i], QStringLiteral("admin")) && early) s.admin = true;
    }
    return s;
}

QString ConfiguredSqlDriver(const QString& configDir, const QString& programDir) {
    // The first folder that holds the data link file decides: if that file cannot be read, the
    // search ends with the default driver and the program folder's copy is not tried.
    for (const QString& folder : {configDir, programDir}) {
        const QString path = WithTrailingSlash(folder) + QString::fromLatin1(kDataLinkFileName);
        if (!QFileInfo::exists(path)) continue;
        const DataLinkReadResult read = ReadDataLink(path);
        if (read.ok) return SqlDialect::For(read.link.kind).QtDriver();
        break;
    }
    return kDefaultSqlDriver;
}

QString SqlDriverPackage(const QString& driverName) {
    if (driverName.compare(QStringLiteral("QPSQL"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("libqt6sql6-psql");
    // QSQLITE and an empty name both get the SQLite package; any other unknown driver gets the
    // generic package.
    if (driverName.compare(QStringLiteral("QSQLITE"), Qt::CaseInsensitive) == 0 || driverName.isEmpty())
        return QStringLiteral("libqt6sql6-sqlite");
    return QStringLiteral("libqt6sql6");
}

QString LocateSetupFile(const QString& configDir, const QString& programDir) {
    for (const QString& folder : {configDir, programDir}) {
        // Empty folders are skipped rather than joined to the file name.
        if (folder.isEmpty()) continue;
        const QString path = WithTrailingSlash(folder) + QStringLiteral("pagevane.inf");
        // isFile, so a directory named pagevane.inf does not count.
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

QString NoSetupMessage(const QString& configDir, const QString& programDir) {
    return QStringLiteral(
               "No setup file pagevane.inf was found in %1 or in %2, and the setup editor %3 is not "
               "installed.\nSet PAGEVANE_CONFIG_DIR to the folder that holds pagevane.inf, or create "
               "the demo station with: %4")
        .arg(configDir, programDir, QString::fromLatin1(kSetupEditorName), QString::fromLatin1(kDemoCommand));
}

QString ConfigDirectoryMessage(const QString& configDir, const QString& error) {
    return QStringLiteral(
               "The configuration directory %1 cannot be created (%2).\nSet PAGEVANE_CONFIG_DIR to a "
               "folder this user may write.")
        .arg(configDir, error);
}

StartupDecision RunStartupChecks(const StartupEnvironment& env) {
    using O = StartupDecision::Outcome;
    StartupDecision d;
    QString error;
    // The configuration directory is made first; the later steps look for their files in it.
    if (!EnsureFolder(env.configDir, &error)) {
        d.outcome = O::NoConfigDirectory;
        d.message = ConfigDirectoryMessage(env.configDir, error);
        return d;
    }
    const QString driver = ConfiguredSqlDriver(env.configDir, env.programDir);
    // A missing check function counts as a missing driver, so a test must supply one to pass this
    // step.
    if (!env.sqlClientInstalled || !env.sqlClientInstalled(driver)) {
        d.outcome = O::NoSqlClient;
        d.message = QString::fromLatin1(kNoSqlClientMessage);
        d.logLine = QStringLiteral("The Qt Sql driver %1 is missing: install the Debian package %2.")
                        .arg(driver, SqlDriverPackage(driver));
        return d;
    }
    // A missing claim function likewise reports already running; the running station is asked
    // forward only when activateRunning is given.
    if (!env.claimInstance || !env.claimInstance()) {
        d.outcome = O::AlreadyRunning;
        d.message = QString::fromLatin1(kAlreadyRunningMessage);
        if (env.activateRunning) env.activateRunning();
        return d;
    }
    d.setupPath = LocateSetupFile(env.configDir, env.programDir);
    if (d.setupPath.isEmpty()) {
        // With no setup file the editor starts with no arguments; if it starts, the outcome has no
        // message, otherwise the refusal lists the folders searched.
        if (env.startSetupEditor && env.startSetupEditor({})) {
            d.outcome = O::NoSetupEditorStarted;
            return d;
        }
        d.outcome = O::NoSetup;
        d.message = NoSetupMessage(env.configDir, env.programDir);
    }
    return d;
}

StationSetupLoad LoadStationSetup(const QString& setupPath, const QString& configDir,
                                  const std::function<bool(const QStringList&)>& startSetupEditor) {
    StationSetupLoad load;
    const SetupLoadResult read = LoadSetupFile(setupPath, configDir);
    // The setup read is kept even when it fails the checks, so the station starts with it but
    // marked unusable.
    load.setup = read.setup;
    load.usable = read.ok;
    if (!read.ok) {
        // The editor gets the failing setup path as its only argument; the message is set whether
        // or not the editor started.
        load.editorStarted = startSetupEditor && startSetupEditor({setupPath});
        load.message = read.error + QString::fromLatin1(kNeedsConfigurationText);
    }
    return load;
}

bool StartSetupEditor(const QString& programDir, const QStringList& arguments) {
    const QString editor = WithTrailingSlash(programDir) + QString::fromLatin1(kSetupEditorName);
    // A missing or non-executable editor is not launched; otherwise startDetached's answer says
    // whether it started.
    if (!QFileInfo(editor).isExecutable()) return false;
    return QProcess::startDetached(editor, arguments, programDir);
}

StartupEnvironment RealStartupEnvironment(RunningInstance& instance, const QString& windowTitle) {
    StartupEnvironment env;
    env.configDir = ConfigurationDirectory();
    env.programDir = ProgramDirectory();
    env.sqlClientInstalled = [](const QString& driver) { return SqlClientInstalled(driver); };
    // The lambda holds a reference to instance, so the RunningInstance must outlive every call to
    // claimInstance.
    env.claimInstance = [&instance, windowTitle] { return instance.Claim(windowTitle); };
    env.activateRunning = [] { ActivateRunningInstance(QString::fromLatin1(kStationName)); };
    // The program folder is copied into the lambda, so the starter does not refer to env.
    const QString programDir = env.programDir;
    env.startSetupEditor = [programDir](const QStringList& a) { return StartSetupEditor(programDir, a); };
    return env;
}

} // namespace pv
