// pvstorecycle: one storage cycle on a configuration directory, its log lines on standard
// output. The setup is read from "pagevane.inf" and the database from "pagevane.udl" in
// that directory, as the station and the service read them.
//
//   pvstorecycle [--config DIR] [--scanlib DIR] [--debug] [--user NAME] [--settle SECONDS]
//                [--kill-at STEP [--kill-count N]] [--rebuild ARCHIVE] [--receive]
//
// --new-setup MODE:ID writes "pagevane.inf" for a station of that mode and Scanner ID, its
// folders inside the configuration directory and no media folder, and ends (demos).
// --receive only receives the waiting remote images, step after step, until none waits
// (a scan server's share of the queue when several receive at once).
// --rebuild makes the named archive anew from its rows instead of running a cycle (as the
// administration window's rebuild does); the exit status is then 3 when the rebuild failed.
// --kill-at is for tests: the process kills itself (SIGKILL) when the cycle reaches STEP,
// so that a test can check what the next run makes of what it left; with --kill-count, at
// the Nth time the cycle reaches STEP.
// Exit status: 0 the cycle ran; 1 bad arguments or an unreadable setup; 2 the database
// could not be reached.
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "SetupFile.h"
#include "SetupLoader.h"
#include "SetupTemplate.h"
#include "StorageCycle.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs one storage cycle and prints its log lines."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Configuration directory."),
                                    QStringLiteral("dir"));
    const QCommandLineOption scanlib(QStringLiteral("scanlib"), QStringLiteral("Folder of libpvScanLib.so."),
                                     QStringLiteral("dir"));
    const QCommandLineOption debug(QStringLiteral("debug"), QStringLiteral("Write the debug lines too."));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Image-system user."),
                                  QStringLiteral("name"), QStringLiteral("Default"));
    const QCommandLineOption settle(QStringLiteral("settle"),
                                    QStringLiteral("Seconds a decoded file must rest before it is taken."),
                                    QStringLiteral("seconds"), QStringLiteral("5"));
    const QCommandLineOption killAt(QStringLiteral("kill-at"),
                                    QStringLiteral("Test only: SIGKILL this process at the named step."),
                                    QStringLiteral("step"));
    const QCommandLineOption rebuild(QStringLiteral("rebuild"),
                                     QStringLiteral("Rebuild this archive instead of running a cycle."),
                                     QStringLiteral("archive"));
    const QCommandLineOption killCount(QStringLiteral("kill-count"),
                                       QStringLiteral("Test only: the time STEP is reached that kills."),
                                       QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption receive(QStringLiteral("receive"),
                                     QStringLiteral("Receive the waiting remote images until none waits."));
    const QCommandLineOption newSetup(QStringLiteral("new-setup"),
                                      QStringLiteral("Write a setup of this mode and Scanner ID and end."),
                                      QStringLiteral("mode:id"));
    parser.addOptions({config, scanlib, debug, user, settle, killAt, killCount, rebuild, receive, newSetup});
    parser.process(app);

    QString configDir = parser.isSet(config) ? parser.value(config) : pv::ConfigurationDirectory();
    if (!configDir.endsWith(QLatin1Char('/'))) configDir += QLatin1Char('/');
    if (parser.isSet(newSetup)) {
        const QString mode = parser.value(newSetup).section(QLatin1Char(':'), 0, 0).toUpper();
        const QString id = parser.value(newSetup).section(QLatin1Char(':'), 1);
        const pv::SetupEditResult edit =
            pv::ApplySetupEdit(pv::DefaultSetupLines(configDir),
                               {{5, {configDir + QStringLiteral("Store/***....")}},
                                {7, {QString()}},
                                {16, {mode}},
                                {18, {id}},
                                {19, {QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("0")}}},
                               {});
        const pv::SetupFileResult written =
            edit.ok ? pv::WriteSetupLines(configDir + QString::fromLatin1(pv::kSetupFileName), edit.lines)
                    : pv::SetupFileResult{};
        if (!edit.ok || !written.ok) {
            std::fprintf(stderr, "pvstorecycle: %s\n", qPrintable(edit.ok ? written.error : edit.error));
            return 1;
        }
        return 0;
    }
    const pv::SetupLoadResult loaded =
        pv::LoadSetupFile(configDir + QString::fromLatin1(pv::kSetupFileName), configDir);
    if (!loaded.ok) {
        std::fprintf(stderr, "pvstorecycle: %s: %s\n",
                     qPrintable(configDir + QString::fromLatin1(pv::kSetupFileName)),
                     qPrintable(loaded.error));
        return 1;
    }
    bool settleOk = false;
    const int settleSeconds = parser.value(settle).toInt(&settleOk);
    if (!settleOk || settleSeconds < 0) {
        std::fprintf(stderr, "pvstorecycle: --settle needs a number of seconds\n");
        return 1;
    }

    pv::ImagingLibrary& imaging = pv::ImagingLibrary::Instance();
    if (parser.isSet(scanlib)) imaging.SetLibraryFolder(parser.value(scanlib));

    pv::TImageDataModule module(pv::ModuleFolders{[configDir] { return configDir; }, {}},
                                [](const QString& line) { std::printf("%s\n", qPrintable(line)); });
    pv::StorageCycleContext context;
    context.setup = std::make_shared<const pv::setupinformation>(loaded.setup);
    context.debug = parser.isSet(debug);
    context.isService = true; // run on its own: nothing else runs the cycle for it
    context.imageSystemUser = parser.value(user);
    context.settleSeconds = settleSeconds;
    context.configDirectory = configDir;
    pv::StorageCycle cycle(module, imaging, context);
    cycle.onLogEvent = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    if (parser.isSet(killAt)) {
        const QString at = parser.value(killAt);
        const int times = std::max(1, parser.value(killCount).toInt());
        cycle.OnStep = [at, times, reached = 0](const QString& step) mutable {
            if (step != at || ++reached < times) return;
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        };
    }
    if (parser.isSet(rebuild)) {
        if (!module.EnsureConnected()) {
            std::fprintf(stderr, "pvstorecycle: %s\n", qPrintable(module.LastDatabaseError()));
            return 2;
        }
        const int r = cycle.RebuildArchive(parser.value(rebuild));
        std::printf("rebuild %d %s\n", r, qPrintable(cycle.LastArchiveError()));
        return r > 0 ? 0 : 3;
    }
    if (parser.isSet(receive)) {
        if (!module.EnsureConnected()) {
            std::fprintf(stderr, "pvstorecycle: %s\n", qPrintable(module.LastDatabaseError()));
            return 2;
        }
        // Rows another server holds are passed over: ask again until none waits.
        for (int round = 0; round < 1000; ++round) {
            cycle.ReceiveRemoteImages();
            pv::TModuleQuery& count = module.RemoteImageCount;
            try {
                count.UseCreationStatement();
                count.Open();
                const qlonglong waiting = count.FieldByName(QStringLiteral("RemoteCount")).toLongLong();
                count.Close();
                if (waiting == 0) return 0;
            } catch (const pv::TDatabaseError& e) {
                std::fprintf(stderr, "pvstorecycle: %s\n", qPrintable(e.Text()));
                return 2;
            }
        }
        return 3;
    }
    cycle.DoStorage();
    return cycle.DatabaseFailed() ? 2 : 0;
}
