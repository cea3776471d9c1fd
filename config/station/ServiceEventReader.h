#pragma once
// The station's view of the storage service's log "svcevent.log": the lines the service
// wrote since the station last looked, for the event list of the main window.
#include "ConfigDirectory.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace pv {

// How far back from the end of the service log the station reads.
inline constexpr qint64 kServiceLogReadWindow = 200001;

// The time of a service log line ("dd/mm hh:nn:ss +..."), in days as ParseFreeDate gives
// them, or kNoDate (-999999) when the line has no readable time. The log has no year: a
// date after the end of `today` belongs to the year before (31/12 read on 1 January), and
// 29/02 outside a leap year too.
double ParseLogLineTime(const QString& line, const QDate& today = QDate::currentDate());

class ServiceEventReader {
public:
    explicit ServiceEventReader(QString configurationDirectory = ConfigurationDirectory());

    // The lines written since the previous call, oldest first, joined with CR LF; empty
    // when the service is not installed, on the first call (which only notes where the log
    // ends) and when the log cannot be read. A last line without its line end is still
    // being written: it is left for the next call.
    QString ReadNewServiceEvents(bool serviceInstalled, const QDate& today = QDate::currentDate());
    // The same as a list, oldest first.
    QStringList NewLines(bool serviceInstalled, const QDate& today = QDate::currentDate());

    const QString& LastSeenLine() const { return lastSeen_; }

private:
    QString path_;
    QString lastSeen_;
};

} // namespace pv
