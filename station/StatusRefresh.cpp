/*
 * Computes the status counters from the setup folders and the database. Folders are counted with
 * POSIX directory reads, and the database is asked through the module's prepared queries. Refresh
 * runs five steps in a fixed order and returns its member counters. Those counters persist between
 * calls, so a step that returns early leaves its counter showing the previous text. The flag
 * backupOutage_ carries over between refreshes to log a backup query failure only once per outage.
 * CounterLines turns the counters into tab-separated text lines.
 */
#include "StatusRefresh.h"

#include "DatabaseError.h"
#include "ImageDataModule.h"

#include <QFile>

#include <cstring>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace pv {

namespace {

QString Number(qlonglong n) {
    return QString::number(n);
}

} // namespace

// A folder is unused when it is blank after trimming, or equal to kDriveDisabled in any letter
// case. That comparison uses the untrimmed value.
bool FolderInUse(const QString& folder) {
    return !folder.trimmed().isEmpty() &&
           folder.compare(QString::fromLatin1(kDriveDisabled), Qt::CaseInsensitive) != 0;
}

ImageFileCounts CountImageFiles(const QString& folder) {
    ImageFileCounts counts;
    // An unused folder yields all zeros without touching the file system.
    if (!FolderInUse(folder)) return counts;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = opendir(path.constData());
    // A folder that cannot be opened also yields zeros, the same as an empty folder.
    if (!dir) return counts;
    // One pass over the folder's entries; the extension decides, without regard to case.
    // Only regular files count (a folder named "x.tif" does not).
    const int fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        // The name needs a dot fourth from the end, so only three-letter extensions match. "a.bmp"
        // and ".bmp" count, but "scan.tiff" does not.
        if (length < 4 || entry->d_name[length - 4] != '.') continue;
        const char* ext = entry->d_name + length - 3;
        const bool bmp = strcasecmp(ext, "bmp") == 0;
        // The tif test runs only when the name is not a bitmap.
        const bool tif = !bmp && strcasecmp(ext, "tif") == 0;
        if (!bmp && !tif) continue;
        bool regular = entry->d_type == DT_REG;
        // Some file systems leave d_type unknown. For those and for symbolic links, fstatat with
        // flags 0 follows the link, so a link to a regular file counts.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            regular = fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (!regular) continue;
        if (bmp) {
            ++counts.bmp;
            // The marker file is counted among the bitmaps; RefreshScanned takes it off again.
            if (strcasecmp(entry->d_name, "tkscanned.bmp") == 0) counts.tkscanned = true;
        } else {
            ++counts.tif;
        }
    }
    closedir(dir);
    return counts;
}

StatusRefresh::StatusRefresh(TImageDataModule* module, LogSink log) : module_(module), log_(std::move(log)) {}

// Returns a reference to the member counters, which stays valid until the next Refresh changes
// them.
const StatusCounters& StatusRefresh::Refresh(const setupinformation& setup) {
    RefreshScanned(setup);
    RefreshProblems(setup);
    RefreshDecoded(setup);
    RefreshBackup(setup);
    RefreshLis(setup);
    return counters_;
}

void StatusRefresh::RefreshScanned(const setupinformation& setup) {
    const ImageFileCounts scan = CountImageFiles(setup.scanDirectory);
    int n = scan.bmp;
    // The fax list is added only when a counter function was set. Example: 5 bitmaps including
    // tkscanned.bmp plus 2 fax entries give 5 + 2 - 1 = 6.
    if (faxListCount) n += faxListCount();
    if (scan.tkscanned) n -= 1;
    counters_.scanned.text = Number(n);
}

void StatusRefresh::RefreshProblems(const setupinformation& setup) {
    const ImageFileCounts problems = CountImageFiles(setup.problemsDirectory);
    const int n = problems.bmp + problems.tif;
    counters_.problems.text = Number(n);
    // Red as soon as any problem file exists, so 0 shows in the window text colour and 1 in red.
    counters_.problems.colour = n != 0 ? CounterColour::Red : CounterColour::WindowText;
}

void StatusRefresh::RefreshDecoded(const setupinformation& setup) {
    const ImageFileCounts decoded = CountImageFiles(setup.decodedDirectory);
    qlonglong n = decoded.bmp + decoded.tif;
    // In ScanServer mode only the .tif files of the remote scanner folder are added.
    if (setup.mode == OperatingMode::ScanServer) n += CountImageFiles(setup.remoteScannerDirectory).tif;
    // Remote mode shows the folder counts alone. Other modes add the database's remote count, and
    // any failure there discards the folder counts too, keeping the old text.
    if (setup.mode != OperatingMode::Remote) {
        // A failed or empty answer leaves the counter as it was.
        if (!module_ || !module_->EnsureConnected()) return;
        try {
            TModuleQuery& q = module_->RemoteImageCount;
            q.Close();
            q.Open();
            // An empty result is treated like a failure: the query is closed and the counter keeps
            // its previous text.
            if (q.Eof()) {
                q.Close();
                return;
            }
            n += q.FieldByName(QStringLiteral("RemoteCount")).toLongLong();
            q.Close();
        } catch (const TDatabaseError&) {
            // A database error here is not logged, and the counter stays as it was.
            return;
        }
    }
    counters_.decoded.text = Number(n);
}

void StatusRefresh::RefreshBackup(const setupinformation& setup) {
    const bool remote = setup.mode == OperatingMode::Remote;
    // The caption is set before any early return, so it follows the mode even when the count
    // cannot be read.
    counters_.backupCaption = remote ? QStringLiteral("Awaiting Upload") : QStringLiteral("Awaiting BackUp");
    // The counter is shown only outside PeerGroup mode, with a backup destination in use. Remote
    // mode also needs nothing more, while other modes also need a CD writer drive in use.
    counters_.backup.shown = setup.mode != OperatingMode::PeerGroup && FolderInUse(setup.backupDestination) &&
                             (remote || FolderInUse(setup.cdWriterDrive));
    // With no backup destination the text and colour stay as they were.
    if (!FolderInUse(setup.backupDestination)) return;
    // On failure the counter shows red "ERR" but keeps its shown flag. The log line is written
    // only on the first failure of an outage.
    auto fail = [this](const QString& text) {
        counters_.backup = {QStringLiteral("ERR"), CounterColour::Red, counters_.backup.shown};
        if (!backupOutage_ && log_) log_(QStringLiteral("F23.Awaiting BackUp query error: ") + text);
        backupOutage_ = true;
    };
    if (!module_ || !module_->EnsureConnected()) {
        fail(module_ ? module_->LastDatabaseError() : QStringLiteral("no database"));
        return;
    }
    qlonglong n = 0;
    try {
        // Remote mode counts pending uploads, other modes pending backups, both for this scanner's
        // ID.
        TModuleQuery& q = remote ? module_->UploadCountQuery : module_->BackupCountQuery;
        q.Close();
        q.SetParam(QStringLiteral("QScannerID"), setup.scannerID);
        q.Open();
        // Unlike the decoded count, an empty result here counts as 0.
        if (!q.Eof()) n = q.FieldByName(QStringLiteral("BKPCount")).toLongLong();
        q.Close();
    } catch (const TDatabaseError& e) {
        fail(e.Text());
        return;
    }
    // A successful query ends the outage, so the next failure is logged again.
    backupOutage_ = false;
    // Outside Remote mode without a CD writer, the query still runs and clears the outage, but the
    // text is left unchanged.
    if (remote || FolderInUse(setup.cdWriterDrive))
        counters_.backup = {Number(n), CounterColour::WindowText, counters_.backup.shown};
}

void StatusRefresh::RefreshLis(const setupinformation& setup) {
    counters_.lis.shown = setup.showLISCounter;
    // A hidden LIS counter skips the query and keeps its previous text.
    if (!setup.showLISCounter) return;
    auto fail = [this](const QString& text) {
        // Every LIS failure is logged through the module, not once per outage as for the backup
        // counter.
        if (module_) module_->ModuleLog(QStringLiteral("F2.LIS Query error:") + text);
        counters_.lis = {QStringLiteral("ERR"), CounterColour::Red, true};
    };
    if (!module_ || !module_->EnsureConnected()) {
        fail(module_ ? module_->LastDatabaseError() : QStringLiteral("no database"));
        return;
    }
    try {
        TModuleQuery& q = module_->LISinfoQuery;
        q.Close();
        q.Open();
        const qlonglong n = q.Eof() ? 0 : q.FieldByName(QStringLiteral("wLIS")).toLongLong();
        q.Close();
        // 26 or more waiting turns the counter red; 25 stays in the window text colour.
        counters_.lis = {Number(n), n >= 26 ? CounterColour::Red : CounterColour::WindowText, true};
    } catch (const TDatabaseError& e) {
        fail(e.Text());
    }
}

// Lines follow a fixed order, and hidden counters are left out. Example: a shown problems counter
// of "3" gives "Problems\t3".
QStringList CounterLines(const StatusCounters& c) {
    QStringList lines;
    auto add = [&lines](const QString& caption, const CounterText& t) {
        if (t.shown) lines << caption + QLatin1Char('\t') + t.text;
    };
    add(QStringLiteral("Images Scanned"), c.scanned);
    add(QStringLiteral("Images Decoded"), c.decoded);
    add(c.backupCaption, c.backup);
    add(QStringLiteral("Problems"), c.problems);
    add(QStringLiteral("Awaiting Lab IS"), c.lis);
    return lines;
}

} // namespace pv
