/*
 * Writes each message to the systemd journal as UTF-8 under the identifier given at construction.
 * Info uses LOG_INFO and Error uses LOG_ERR, and both go through Send, which can also echo the
 * line to standard error.
 */
#include "JournalLog.h"

#include <cstdio>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace pv {

JournalLog::JournalLog(QString identifier, bool toStderr)
    : identifier_(identifier.toUtf8()), toStderr_(toStderr) {}

void JournalLog::Info(const QString& text) const {
    Send(LOG_INFO, text);
}

void JournalLog::Error(const QString& text) const {
    Send(LOG_ERR, text);
}

void JournalLog::Send(int priority, const QString& text) const {
    const QByteArray message = text.toUtf8();
    // The variadic field list of sd_journal_send must end with a null pointer.
    sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=%s",
                    identifier_.constData(), nullptr);
    if (toStderr_) {
        std::fprintf(stderr, "%s: %s\n", identifier_.constData(), message.constData());
        // Flushes after each message so the line is written out at once.
        std::fflush(stderr);
    }
}

} // namespace pv
