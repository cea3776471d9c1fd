/*
 * Works out the Disc Media gauge for one status refresh. DiscMediaDue decides whether this refresh
 * looks at the medium; EvaluateDiscMedia turns the setup and the drive's figures into a
 * DiscMediaView with title, gauge, medium name and warning lines. `mediaProcessing` goes in and
 * comes back in the view, so a refresh that finds the medium full switches it off for the
 * refreshes after it.
 */
#include "DiscMedia.h"

#include "StatusRefresh.h"

#include <QDir>

namespace pv {

// Counter text that is not a number counts as nothing waiting: "3" is due, "x" is due only when no
// medium name is known.
bool DiscMediaDue(const QString& backupCounterText, const QString& knownMediaName) {
    bool ok = false;
    const int waiting = backupCounterText.toInt(&ok);
    return (ok && waiting >= 1) || knownMediaName.isEmpty();
}

DiscMediaView EvaluateDiscMedia(const setupinformation& setup, const DriveFigures& drive,
                                bool mediaProcessing) {
    DiscMediaView v;
    v.mediaProcessing = mediaProcessing;
    // A drive not in use gives a hidden gauge and returns early with gauge 0 and `mediaProcessing`
    // as passed in.
    if (!FolderInUse(setup.cdWriterDrive)) {
        v.title = QStringLiteral("Backup Device");
        v.gaugeShown = false;
        v.label = QStringLiteral("Feature Disabled");
        return v;
    }
    const bool remote = setup.mode == OperatingMode::Remote;
    // A remote setup keeps the given per mille; a local drive with a known size recomputes it,
    // e.g. 40 of 200 GB free gives 200.
    int freePerMille = drive.freePerMille;
    if (mediaProcessing) {
        if (!remote && drive.totalBytes > 0)
            freePerMille = static_cast<int>(drive.freeBytes * 1000 / drive.totalBytes);
        // A removable drive warns below 300 per mille free, a fixed drive below 20; below 150
        // counts as full. So a fixed drive that warns is always full, and F7 appears only for a
        // removable drive between 150 and 299, e.g. 200 gives F7 while 100 gives F6 and switches
        // processing off.
        const int threshold = drive.removable ? 300 : 20;
        if (freePerMille < threshold && !remote) {
            if (freePerMille < 150) {
                v.mediaProcessing = false;
                v.log << QString::fromLatin1(kF6MediaFull);
            } else {
                v.log << QString::fromLatin1(kF7MediaNeedsChanging);
            }
        }
    }
    // Integer division: 200 per mille free gives (1000 - 200) / 10 = 80 percent used.
    v.gauge = (1000 - freePerMille) / 10;

    // A local removable drive is named by its volume label; a fixed drive by its folder's last
    // component, replaced by "Local Images" and then by "Scan Server" when remote. A removable
    // drive in remote mode keeps an empty name.
    QString name = drive.removable && !remote ? drive.label : QString();
    if (name.isEmpty() && !drive.removable) {
        name = QDir(setup.cdWriterDrive).dirName();
        if (setup.localImages) name = QStringLiteral("Local Images");
        if (remote) name = QStringLiteral("Scan Server");
    }
    // F8 is logged only while processing is off, including when this refresh has just switched it
    // off.
    if (!v.mediaProcessing && name.compare(QStringLiteral("UNKNOWN"), Qt::CaseInsensitive) == 0)
        v.log << QString::fromLatin1(kF8DiscHasNoName);
    v.mediaName = name;
    if (name == QStringLiteral("Scan Server"))
        v.title = QStringLiteral("Remote Scan Server");
    else
        v.title = (drive.removable ? QStringLiteral("Media - ") : QStringLiteral("Storage - ")) + name;
    return v;
}

} // namespace pv
