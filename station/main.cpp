// PageVaneNG: the scanning station. With "--batch" it runs its main job once without a
// window (and without a display); otherwise it opens its main window.
#include "BatchRunner.h"
#include "StationBatch.h"
#include "StationStartup.h"
#include "StationWindow.h"
#include "StorageStep.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (pv::ParseStationSwitches(arguments).batch) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        pv::RegisterStationBatchSteps(pv::BatchStepRegistry::Instance());
        return pv::RunStationBatch(arguments, pv::BatchStepRegistry::Instance(), out, err);
    }
    QApplication app(argc, argv);
    return pv::RunStationWindow(arguments);
}
