// A second program for the running-instance tests: claims the instance named by its
// arguments (folder, key, title), prints READY or REFUSED, and prints RAISED each time
// it is asked to come forward. It ends after 20 seconds, or at once when refused.
#include "RunningInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) return 2;
    pv::RunningInstance instance(args[2], args[1]);
    if (!instance.Claim(args[3])) {
        std::puts("REFUSED");
        return 1;
    }
    instance.SetRaiseHandler([] {
        std::puts("RAISED");
        std::fflush(stdout);
        return true;
    });
    std::puts("READY");
    std::fflush(stdout);
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    return app.exec();
}
