// barprobe: the barcode test program. `barprobe --cli [options] FILE...` prints the check's
// report without a window; `barprobe [options] [FILE...]` opens the window with the options
// set and checks the files.
#include <QApplication>
#include <QSettings>
#include <QTimer>

#include <iostream>

#include "BarprobeCli.h"
#include "Form1.h"
#include "ProbeSettings.h"

namespace {

// Returns true as soon as any of the three variables is set and non-empty; QT_QPA_PLATFORM counts
// too, since it can choose a platform plugin such as offscreen that needs no display server.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    return false;
}

// Matches whole arguments only, so "--cli" is found but "--cli=1" or "-cli" is not.
bool Contains(const QStringList& arguments, std::initializer_list<const char*> options) {
    for (const char* option : options)
        if (arguments.contains(QString::fromLatin1(option))) return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Any help flag also takes this path, so help prints under a QCoreApplication even when no
    // display is available.
    if (Contains(arguments, {"--cli", "--help", "-h", "-?", "--help-all"})) {
        QCoreApplication app(argc, argv);
        return pv::RunBarprobeCli(arguments, std::cout, std::cerr);
    }
    // Without a display Qt would abort; say what to do instead.
    if (!HasDisplay()) {
        std::cerr << "barprobe: no display; run barprobe --cli [options] FILE...\n";
        return 2;
    }

    QApplication app(argc, argv);
    pv::TProbeArguments parsed;
    {
        // The store is scoped to this block, and the saved settings are copied into `parsed`
        // before parsing, so parsing starts from the last saved state.
        QSettings store(QSettings::IniFormat, QSettings::UserScope, "PageVaneNG", "barprobe");
        parsed.Settings = pv::LoadProbeState(store).Settings;
    }
    std::string error;
    if (!pv::ParseProbeArguments(arguments, parsed, error)) {
        std::cerr << "barprobe: " << error << '\n';
        return 2;
    }

    pv::TForm1 form;
    form.SetSettings(parsed.Settings);
    form.show();
    // A screenshot is taken right away when no files are given, otherwise once CheckFinished
    // fires. The 300 ms single shot gives the window time to lay out and paint before grab(). The
    // exit code is 0 when the PNG is written and 2 when it is not.
    if (!parsed.Screenshot.isEmpty()) {
        const QString target = parsed.Screenshot;
        // `target` is copied into both lambdas. `form` is captured by reference, which holds
        // because it lives until app.exec() returns.
        auto save = [&form, target] {
            QTimer::singleShot(300, &form, [&form, target] {
                const bool saved = form.grab().save(target, "PNG");
                if (!saved) std::cerr << "barprobe: cannot write " << target.toStdString() << '\n';
                form.close();
                QCoreApplication::exit(saved ? 0 : 2);
            });
        };
        if (parsed.Files.isEmpty())
            save();
        else
            QObject::connect(&form, &pv::TForm1::CheckFinished, &form, save);
    }
    form.CheckFiles(parsed.Files);
    return app.exec();
}
