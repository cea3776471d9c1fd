#pragma once
// The "Disc Media" gauge of the status refresh: the backup medium's fill, its warnings
// (F7 "needs changing", F6 "is FULL" which also halts the station's media work) and the
// name of the medium in the group's title.
#include "DriveInfo.h"
#include "SetupInformation.h"

#include <QString>
#include <QStringList>

namespace pv {

inline constexpr char kF6MediaFull[] = "F6.WARNING!! Media is FULL and needs changing! Backup process halted";
inline constexpr char kF7MediaNeedsChanging[] = "F7.WARNING!! Media needs changing!";
inline constexpr char kF8DiscHasNoName[] =
    "F8.Disc does not have a name. Please reformat the Disc to give it a name.";

struct DiscMediaView {
    QString title;
    bool gaugeShown = true;
    int gauge = 0;                // percentage used
    QString label;                // "Feature Disabled" when there is no medium
    bool mediaProcessing = false; // the switch after this refresh
    QString mediaName;
    QStringList log;
};

// Whether this refresh looks at the medium: the backup counter reads 1 or more, or no
// medium name is known yet.
bool DiscMediaDue(const QString& backupCounterText, const QString& knownMediaName);

// The view of record 7's drive with `drive` its figures.
DiscMediaView EvaluateDiscMedia(const setupinformation& setup, const DriveFigures& drive,
                                bool mediaProcessing);

} // namespace pv
