#pragma once
// The fax and scan-to folder intake: other devices drop image files into the folder of
// setup record 8; each run lists the folder, keeps the files it has seen from one run to
// the next, takes those that are complete, puts every page into the batch file of the
// Scan Directory (converted by the imaging library unless it is already what the conversion
// writes: see PageNeedsNoConversion), decodes it like a scanned batch and deletes the file once every page
// has landed in the Decoded or Problems Directory.
//
// When a file is complete: it becomes ready when the next page of its sequence is listed
// (FAX_1_001.tif once FAX_1_002.tif is there), when it is older than twice the average
// page interval, when its size stayed the same for a timer interval, or on "Process Now".
// A ready file is taken only while it is quiet: more than 0 bytes, and the same size,
// write time and inode as at the previous listing (on "Process Now" and in the batch run,
// a write time at least 2 s old by the folder's clock instead), and still the same after
// it was read. Ages are measured on the folder's clock: the run first measures how far the
// folder's file times are off the station's clock.
//
// Headless: the window's Timer1 and "Process Now" and `PageVaneNG --batch` run it, with
// the station's flags (Faxbusy, STOPFAXING, process-now, debug) from StationState.
#include "DecodeImages.h"
#include "FaxScanToFile.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pv {

class ImagingLibrary;
struct StationState;
struct setupinformation;

struct FaxIntakeEnvironment {
    const setupinformation& setup;
    StationState& state;
    ImagingLibrary& imaging;
    std::function<void(const QString&)> log;
    // Decodes the batch file the intake has written (the station's batch decoding).
    std::function<DecodeBatchResult(const QString& batchFile)> decode;
    std::function<QDateTime()> clock{}; // the local clock when empty
    int timerIntervalSeconds = 10;      // Timer1's interval: an unchanged file this old is ready
    // A single run (`PageVaneNG --batch`): there is no previous listing, so a file is quiet
    // once its write time is 2 s old.
    bool singleRun = false;
    // Takes a file's snapshot; MakeFaxScanToFile when empty.
    std::function<std::unique_ptr<TFaxScanToFile>(const QString& path)> snapshot{};
};

// What one run did with a file it took up.
struct FaxIntakeOutcome {
    QString file;             // full path
    bool decoded = false;     // the file was converted and decoded (result below)
    DecodeBatchResult result; // with decoded
    bool deleted = false;     // the file left the folder
    QString keptReason;       // why the file stays in the folder (empty when deleted)
};

// A file that cannot be processed within this many minutes of its last failure is left
// alone unless it changes or "Process Now" is pressed.
inline constexpr int kFaxRetryMinutes = 10;
// A gap of this many milliseconds or more between two files does not count as a page interval.
inline constexpr int kFaxPageGapLimitMs = 90000;
// The batch and "Process Now": a file whose write time is this old (folder clock) is quiet.
inline constexpr int kFaxQuietMs = 2000;
// The record beside the batch file that says which intake file it was made from.
inline const QString kIntakeSourceSuffix = QStringLiteral(".intake");

class FaxIntake {
public:
    explicit FaxIntake(FaxIntakeEnvironment environment);
    ~FaxIntake();
    FaxIntake(const FaxIntake&) = delete;
    FaxIntake& operator=(const FaxIntake&) = delete;

    // One run. Faxbusy is set from the listing to the end, and cleared on every way out.
    std::vector<FaxIntakeOutcome> Run();

    // Replaces the decoding function (a caller that sets decoding up per run).
    void SetDecode(std::function<DecodeBatchResult(const QString& batchFile)> decode) {
        env_.decode = std::move(decode);
    }

    // The entries of the fax list (the "Images Scanned " counter adds them).
    int EntryCount() const { return static_cast<int>(entries_.size()); }
    // The entry for a name, or null.
    const TFaxScanToFile* Entry(const QString& name) const;
    // The average page interval in milliseconds, kept from run to run.
    double AveragePageInterval() const { return averagePageInterval_; }
    // The clock difference of the last run, in days (station clock minus folder clock).
    double ClockDifference() const { return clockDifference_; }

private:
    struct ListEntry;
    enum class Take { Taken, Passed };

    void RunSteps(std::vector<FaxIntakeOutcome>& outcomes);
    void Debug(const QString& line) const;
    void Log(const QString& line) const;
    void LogOnce(const QString& key, const QString& line);
    double NowDays() const;
    std::unique_ptr<TFaxScanToFile> Snapshot(const QString& path) const;
    double AgeMs(double created) const;
    double MeasureClockDifference(const QString& folder);
    bool Merge(const QString& folder, const QString& name, const QStringList& listed);
    void MergeSnapshot(std::unique_ptr<TFaxScanToFile> snapshot, const QStringList& listed);
    void PageSequence(ListEntry& entry);
    ListEntry* FindPage(const QString& prefix, const QString& extension, qint64 page, int width);
    bool Quiet(const TFaxScanToFile& file) const;
    void ProcessFile(ListEntry& entry, const QString& folder, std::vector<FaxIntakeOutcome>& outcomes);
    // Logs F14 (once while the file stays as it is) and leaves the file for a later run.
    void FailProcessing(ListEntry& entry, const QString& folder, const QString& error,
                        std::vector<FaxIntakeOutcome>& outcomes);
    void RemovalWalk(const QString& folder);

    FaxIntakeEnvironment env_;
    std::vector<std::unique_ptr<ListEntry>> entries_;
    double averagePageInterval_ = 0;
    double clockDifference_ = 0;
    QSet<QString> reported_; // lines logged once, by key
};

// Target depth and colour code of the conversion for a colour depth of record 24 and a
// file's own bits per pixel, moved up to a depth the imaging library writes (1, 8, 24).
struct FaxConversion {
    int depth = 1;
    int colourCode = 0;
};
FaxConversion FaxConversionFor(int colourDepthBits, bool colourOutput, int fileBitsPerPixel);

} // namespace pv
