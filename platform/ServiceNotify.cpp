/*
 * Sends sd_notify messages for the service: ready with a status text, the status text alone,
 * stopping, and more time for a stop. Each message is a set of newline-separated assignments, so
 * status texts are first flattened to one line.
 */
#include "ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace pv {

namespace {

// A status text is one line.
QByteArray StatusLine(const QString& status) {
    // A newline would start another assignment in the sd_notify message, so each one becomes a
    // space.
    QString line = status;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toUtf8();
}

} // namespace

void ServiceNotify::Ready(const QString& status) {
    sd_notify(0, ("READY=1\nSTATUS=" + StatusLine(status)).constData());
}

void ServiceNotify::Status(const QString& status) {
    sd_notify(0, ("STATUS=" + StatusLine(status)).constData());
}

void ServiceNotify::Stopping() {
    sd_notify(0, "STOPPING=1");
}

// For example, 30 s gives "EXTEND_TIMEOUT_USEC=30000000"; the qlonglong cast picks
// QByteArray::number's 64-bit overload.
void ServiceNotify::ExtendTimeout(std::chrono::microseconds more) {
    sd_notify(
        0, ("EXTEND_TIMEOUT_USEC=" + QByteArray::number(static_cast<qlonglong>(more.count()))).constData());
}

} // namespace pv
