// PageVaneCfg [SETUP-FILE]: the configuration editor.
// PageVaneCfg --check-database | --create-database: the Database page's report without a window.

#include "ConfigDirectory.h"
#include "DatabaseCommand.h"
#include "SetupForm.h"
#include "StationFolders.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

// Any one of the three variables is enough. QT_QPA_PLATFORM lets a run with a non-windowing
// platform plugin pass without an X or Wayland display.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    return false;
}

constexpr char kUsage[] =
    "Usage: PageVaneCfg [SETUP-FILE] [--screenshot FOLDER]\n"
    "       PageVaneCfg --check-database | --create-database\n"
    "The editor needs a display (DISPLAY or WAYLAND_DISPLAY); without one, --check-database prints\n"
    "the Database page's check and --create-database runs the creation scripts first.\n"
    "Exit status: 0 every table, column and index is there; 1 not, or a script failed; 2 no connection.\n";

// Uses QCoreApplication, so no display is needed, and the command's return value becomes the exit
// status.
int RunWithoutWindow(int argc, char** argv, bool create) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return pv::RunDatabaseCommand(create, pv::ConfigurationDirectory(), pv::ProgramDirectory(), out, err);
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Help is checked first, so it wins over every other option.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool check = args.contains(QStringLiteral("--check-database"));
    const bool create = args.contains(QStringLiteral("--create-database"));
    // The database options override a setup file or a screenshot folder; when both are given,
    // create wins.
    if (check || create) return RunWithoutWindow(argc, argv, create);
    QString setupFile;
    QString screenshotFolder;
    // The first non-option argument becomes the setup file and later ones are ignored. A trailing
    // "--screenshot" with no folder falls through to the unknown-option branch and exits with 2.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size()) {
            screenshotFolder = args[++i];
        } else if (args[i].startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "PageVaneCfg: unknown option %s\n%s", qPrintable(args[i]), kUsage);
            return 2;
        } else if (setupFile.isEmpty()) {
            setupFile = args[i];
        }
    }
    // The display check runs after parsing, so a bad option is reported first.
    if (!HasDisplay()) {
        std::fputs("PageVaneCfg: no display (neither DISPLAY nor WAYLAND_DISPLAY is set) and no option.\n",
                   stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    return pv::RunEditorWindow(argc, argv, setupFile, screenshotFolder);
}
