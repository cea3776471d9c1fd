/*
 * Runs the station as a windowed program, from the start-up checks to the end of the Qt event
 * loop. The checks run first, through a RunningInstance that stays alive until exec returns. A
 * refusal ends the run before any window exists; its text goes to standard error, and a box is
 * shown only when there is a screen. After the checks pass, the setup is loaded and the image data
 * module located. TMainForm is then built, linked to the single-instance title and raise handler,
 * and shown. The switches "--open-problems" and "--screenshot FILE" hook one-off actions onto the
 * window's own signals.
 */
#include "StationWindow.h"

#include "DomainIdentity.h"
#include "EventLog.h"
#include "ImageDataModule.h"
#include "MainForm.h"
#include "RunningInstance.h"
#include "SqlClient.h"
#include "StationFolders.h"
#include "StationSetup.h"
#include "StationStartup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

namespace pv {

namespace {

// With no screen to show it on (the offscreen platform) a box would wait for nobody:
// the text then goes to standard error only.
bool CanShowBoxes() {
    // Compares the Qt platform plugin name, so running with "-platform offscreen" turns every box
    // into text on standard error only.
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

// The text always goes to standard error first, so it is recorded even when no box can appear. The
// modal critical box then blocks until it is dismissed.
void Refuse(const QString& text, const QString& caption) {
    QTextStream(stderr) << text << '\n';
    if (CanShowBoxes()) QMessageBox::critical(nullptr, caption, text);
}

// Example: {"--debug", "--screenshot", "a.png"} gives index 1, and 2 < 3 yields "a.png". When
// "--screenshot" is the last argument the result is empty, and no screenshot is hooked.
QString ScreenshotPath(const QStringList& arguments) {
    const qsizetype i = arguments.indexOf(QStringLiteral("--screenshot"));
    return i >= 0 && i + 1 < arguments.size() ? arguments[i + 1] : QString();
}

} // namespace

int RunStationWindow(const QStringList& arguments) {
    const StationSwitches switches = ParseStationSwitches(arguments);
    // The instance is made before the checks because RunStartupChecks uses it to detect another
    // running station. It must live until exec returns, since the title connection and the raise
    // handler below call it.
    RunningInstance instance(QString::fromLatin1(kStationName));
    const StartupEnvironment env = RealStartupEnvironment(instance, QString::fromLatin1(kStationName));
    const StartupDecision decision = RunStartupChecks(env);
    // The log line is written for every outcome, including Proceed.
    if (!decision.logLine.isEmpty()) QTextStream(stderr) << decision.logLine << '\n';
    switch (decision.outcome) {
    case StartupDecision::Outcome::Proceed:
        break;
    // The setup editor was started in place of the station, so this is a normal exit with code 0.
    case StartupDecision::Outcome::NoSetupEditorStarted:
        return 0;
    case StartupDecision::Outcome::AlreadyRunning:
        Refuse(decision.message, QString::fromLatin1(kStationName));
        // Both refusal outcomes exit with code 2 after showing decision.message.
        return 2;
    default:
        Refuse(decision.message, QString::fromLatin1(kStationName));
        return 2;
    }
    QApplication::setApplicationName(QString::fromLatin1(kStationName));

    EventLog eventLog(env.configDir);
    StationState state;
    state.DebugMode = switches.debug;
    state.AdminAtStart = switches.admin;
    // The window is built even when the setup is not usable. The setup is only installed when
    // usable, and the failure message is shown later over the window.
    const StationSetupLoad load = LoadStationSetup(decision.setupPath, env.configDir, env.startSetupEditor);
    state.SetupUsable = load.usable;
    if (load.usable) InstallStationSetup(load.setup);

    const QString configDir = env.configDir;
    // The lambda captures a copy of the config folder, so the module holds its own string.
    TImageDataModule module(ModuleFolders{[configDir] { return configDir; }, env.programDir});
    module.LocateDataLink();

    TMainForm window(state, load.setup, module, eventLog);
    const TDomainInformation identity = RequestDomainInformation();
    if (!identity.error.isEmpty())
        window.LogEvent(QStringLiteral("MAINFORM: Form Create User and domain group error ") +
                        identity.error);
    else
        window.LogEvent(QStringLiteral("Welcome ") + identity.userName + QStringLiteral(" [") +
                        identity.domain + QLatin1Char(']'));
    // The rights of the account are read from the database when the window is shown.
    window.SetStationIdentity(identity);
    // The current title is handed over before the connection, so the instance knows it even if the
    // title never changes.
    instance.SetWindowTitle(window.windowTitle());
    QObject::connect(&window, &QWidget::windowTitleChanged, &window,
                     [&instance](const QString& title) { instance.SetWindowTitle(title); });
    // Another start of the station reaches this handler, which restores the window from minimised,
    // brings it to the front and reports true.
    instance.SetRaiseHandler([&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
        return true;
    });
    // The setup is applied and the counters refreshed before the first show, so the window never
    // appears with stale values.
    window.ApplySetup();
    window.RefreshStatus();
    window.showMaximized();
    if (!load.usable) {
        window.LogEvent(load.message);
        if (CanShowBoxes()) {
            // open() is non-modal, so exec starts while the box is up. The box is parented to the
            // window and deleted when it closes.
            auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(kUnableToCompleteCaption),
                                        load.message, QMessageBox::Ok, &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        } else {
            QTextStream(stderr) << load.message << '\n';
        }
    }
    // "--open-problems": the problem view at start, as "Fix Problems" opens it (for screenshots),
    // once the rights read when the window is shown have enabled the button.
    if (arguments.contains(QStringLiteral("--open-problems")))
        QObject::connect(
            &window, &TMainForm::ShownWorkDone, &window, [&window] { window.OpenProblemFix(); },
            Qt::SingleShotConnection);
    // A screenshot run saves the window after the first tick and then closes it.
    const QString screenshot = ScreenshotPath(arguments);
    if (!screenshot.isEmpty())
        QObject::connect(&window, &TMainForm::FirstTickDone, &window, [&window, screenshot] {
            // grab() renders the window into a pixmap. save picks the image format from the file
            // name's extension and reports failure as false.
            const bool saved = window.grab().save(screenshot);
            QTextStream(stderr) << (saved ? "saved " : "could not save ") << screenshot << '\n';
            // Closing the only window ends exec under Qt's default of quitting when the last
            // window closes, so a screenshot run exits on its own.
            window.close();
        });
    // The event loop's exit code becomes the program's.
    return QApplication::exec();
}

} // namespace pv
