// pagevaneNGSvc: the storage service. systemd starts it (unit PageVaneNGMediaSvc.service,
// Type=notify); tests and a developer start it with --foreground.
//
//   pagevaneNGSvc [--foreground] [--schedule FIRST,NORMAL,SHORT,BACKOFF]
//
// Exit status: 0 stopped; 1 the store thread ended on its own or the signals could not be
// set up; 2 bad arguments or started by hand without --foreground; 78 the configuration
// directory or the setup cannot be used.
#include "PageVaneNGMediaSvc.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "pagevaneNGSvc: %s\n"
                 "It runs under systemd: systemctl start PageVaneNGMediaSvc\n"
                 "(install with tools/install-service.sh), or in the foreground for a test:\n"
                 "  pagevaneNGSvc --foreground [--schedule FIRST,NORMAL,SHORT,BACKOFF]\n"
                 "with the configuration directory in PAGEVANE_CONFIG_DIR (default /var/lib/PageVaneNG/).\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The control signals are blocked before any thread starts and read on this thread.
    pv::SignalChannel controlSignals({SIGTERM, SIGINT, SIGUSR1, SIGUSR2});
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    bool foreground = false;
    QString scheduleText;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--foreground")) {
            foreground = true;
        } else if (args[i] == QLatin1String("--schedule") && i + 1 < args.size()) {
            scheduleText = args[++i];
        } else if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            Usage("the storage service of PageVaneNG.");
            return 0;
        } else {
            return Usage(qPrintable(QStringLiteral("unknown argument %1").arg(args[i])));
        }
    }
    if (!foreground && qEnvironmentVariableIsEmpty("INVOCATION_ID"))
        return Usage("not started by systemd and not asked to run in the foreground.");
    pv::StoreSchedule schedule;
    if (!scheduleText.isEmpty()) {
        if (!foreground) return Usage("--schedule is for tests and needs --foreground.");
        const auto parsed = pv::StoreSchedule::Parse(scheduleText);
        if (!parsed) return Usage("--schedule needs four numbers of milliseconds above 0.");
        schedule = *parsed;
    }
    if (!controlSignals.Valid()) {
        std::fprintf(stderr, "pagevaneNGSvc: the control signals cannot be set up\n");
        return 1;
    }
    pv::TPageVaneNGMediaSvc service(controlSignals, schedule, foreground);
    return service.ServiceExecute();
}
