#pragma once
// The counters of the station's status refresh ("Image Progress"), headless: the folders
// are counted and the database asked here; the window only shows the texts and colours.
#include "SetupInformation.h"

#include <QString>

#include <functional>

namespace pv {

class TImageDataModule;

enum class CounterColour { WindowText, Red };

struct CounterText {
    QString text = QStringLiteral("000");
    CounterColour colour = CounterColour::WindowText;
    bool shown = true;
    friend bool operator==(const CounterText&, const CounterText&) = default;
};

struct StatusCounters {
    CounterText scanned;  // "Images Scanned "
    CounterText decoded;  // "Images Decoded"
    CounterText backup;   // "Awaiting BackUp" ("Awaiting Upload" in mode REMOTE)
    CounterText problems; // "Problems"
    CounterText lis;      // "Awaiting Lab IS"
    QString backupCaption = QStringLiteral("Awaiting BackUp");
};

// The image files of a folder by extension (".bmp", ".tif", any letter case), regular
// files only, counted in one pass; all 0 when the folder cannot be read or is not in use.
struct ImageFileCounts {
    int bmp = 0;
    int tif = 0;
    bool tkscanned = false; // "tkscanned.bmp" (any case) is among the bitmaps
};
ImageFileCounts CountImageFiles(const QString& folder);

// Whether a folder value of the setup is in use (not empty, not "Drive Disabled").
bool FolderInUse(const QString& folder);

// Computes the counters of one refresh. Keeps the previous texts where a failed read
// leaves a counter unchanged, and logs a database failure of "Awaiting BackUp" once per
// outage (the counter shows "ERR" in red meanwhile).
class StatusRefresh {
public:
    using LogSink = std::function<void(const QString&)>;
    StatusRefresh(TImageDataModule* module, LogSink log);

    // The entries of the fax list waiting for the intake.
    std::function<int()> faxListCount;

    const StatusCounters& Refresh(const setupinformation& setup);
    const StatusCounters& Counters() const { return counters_; }

private:
    void RefreshScanned(const setupinformation& setup);
    void RefreshProblems(const setupinformation& setup);
    void RefreshDecoded(const setupinformation& setup);
    void RefreshBackup(const setupinformation& setup);
    void RefreshLis(const setupinformation& setup);

    TImageDataModule* module_;
    LogSink log_;
    StatusCounters counters_;
    bool backupOutage_ = false;
};

// The captions and values of the counters as "caption<TAB>value" lines, for --batch.
QStringList CounterLines(const StatusCounters& counters);

} // namespace pv
