/*
 * Watches the Fax/Scan To folder, turns each finished intake file into the Scan Directory's batch
 * file, has that batch decoded and deletes the source only after every page has landed. Run guards
 * against STOPFAXING and a second concurrent run, then RunSteps lists the folder, merges each name
 * into `entries_` (Merge, MergeSnapshot and PageSequence decide which files are Ready), measures
 * the offset between station and folder clocks, processes Ready entries oldest write first and
 * finishes with RemovalWalk. `entries_`, `averagePageInterval_` and `reported_` outlive a run, so
 * readiness, earlier sizes and failure records carry from one tick to the next. ProcessFile checks
 * quietness, the retry window and delete permission, converts the pages, writes the batch and its
 * source record, calls the decode function and unlinks the source.
 */
#include "FaxIntake.h"

#include "AtomicFile.h"
#include "FileManip.h"
#include "ImagingLibrary.h"
#include "PageFiles.h"
#include "SafeName.h"
#include "ScanWorkFiles.h"
#include "SetupInformation.h"
#include "StationState.h"
#include "StringManip.h"
#include "TiffPageJoin.h"
#include "WorkFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

namespace {

// Times in this file are fractional days; this turns a day difference into milliseconds.
constexpr double kMsPerDay = 86400000.0;
// The imaging library reads no source larger than this.
constexpr qint64 kMaxSourceBytes = qint64{1} << 30;

QString Quoted(const QString& text) {
    return QStringLiteral("\"") + text + QStringLiteral("\"");
}

// A name as it may be shown in a log line: control characters and characters that do not
// stand for bytes on disk written as escapes.
QString Escaped(const QString& name) {
    QString out;
    for (const QChar c : name) {
        // A tab is written as "\x09" and DEL as "\x7f"; other characters pass unchanged.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c == QChar::ReplacementCharacter)
            out += QStringLiteral("\\?");
        else
            out += c;
    }
    return out;
}

// Why a listed entry is no file for the intake, or an empty text.
QString RefusedEntry(const QString& folder, const QString& name) {
    // A name whose bytes do not survive decoding and re-encoding is refused before the file itself
    // is examined.
    if (name.contains(QChar::ReplacementCharacter) || QFile::decodeName(QFile::encodeName(name)) != name)
        return QStringLiteral("its name is not valid UTF-8");
    if (const QString why = UnsafeFileNameReason(name); !why.isEmpty())
        return QStringLiteral("its name is unsafe (%1)").arg(why);
    struct stat st {};
    // A file gone between listing and lstat gives no reason here; the snapshot taken in Merge then
    // finds it missing.
    if (::lstat(QFile::encodeName(folder + name).constData(), &st) != 0) return {}; // gone meanwhile
    if (S_ISLNK(st.st_mode)) return QStringLiteral("it is a symbolic link (links are not followed)");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("it is not a regular file (a pipe, device or socket)");
    // kMaxSourceBytes is 2^30 bytes.
    if (st.st_size > kMaxSourceBytes)
        return QStringLiteral("it is larger than the imaging library's limit of 1 GiB");
    return {};
}

// Whether this process may delete `path` from `folder`: the folder writable and searchable,
// and, in a folder with the sticky bit, the file or the folder ours.
QString DeleteRefusal(const QString& folder, const QString& path) {
    const QByteArray folderName = QFile::encodeName(folder);
    // AT_EACCESS checks with the effective ids, as unlink does; removing a file needs write and
    // search permission on its folder.
    if (::faccessat(AT_FDCWD, folderName.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return QStringLiteral("the folder is not writable (%1)")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat dir {};
    struct stat file {};
    if (::stat(folderName.constData(), &dir) != 0 || ::lstat(QFile::encodeName(path).constData(), &file) != 0)
        return QStringLiteral("the file cannot be examined");
    const uid_t me = ::geteuid();
    // With the sticky bit set, only root, the file's owner or the folder's owner may remove it.
    if ((dir.st_mode & S_ISVTX) && me != 0 && file.st_uid != me && dir.st_uid != me)
        return QStringLiteral("the folder is sticky and the file belongs to another user");
    return {};
}

// Reads a whole regular file without following a link or blocking on a pipe.
QByteArray ReadSource(const QString& path, const TFaxScanToFile& expected) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting for a writer
    // when the path has become a pipe.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The open file must be the inode and size the snapshot recorded; any change returns an empty
    // array, which ProcessFile sees as a size mismatch.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != expected.Inode ||
        st.st_size != expected.Size)
        return {};
    QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // A read may return fewer bytes than asked, so it loops; EINTR is retried.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::strerror(errno));
        if (n == 0) return {}; // shorter than it was: being rewritten
        done += n;
    }
    char extra = 0;
    // One extra byte read detects a file that grew after fstat.
    if (::read(fd, &extra, 1) > 0) return {}; // longer than it was: still being written
    return bytes;
}

// The identity of an intake file and of the batch made from it, as kept beside the batch.
QByteArray SourceRecord(const TFaxScanToFile& file, const QString& batchFile) {
    // A stat that fails leaves the batch's inode and size at 0 in the record.
    struct stat st {};
    ::stat(QFile::encodeName(batchFile).constData(), &st);
    // Seven CRLF-ended lines, the write time with 12 decimals; ProcessFile compares this text byte
    // for byte with the stored record, so a resume needs both the intake file and the batch
    // unchanged.
    return QStringLiteral("%1\r\n%2\r\n%3\r\n%4\r\n%5\r\n%6\r\n%7\r\n")
        .arg(file.FileName)
        .arg(file.Device)
        .arg(file.Inode)
        .arg(file.Size)
        .arg(file.Written, 0, 'f', 12)
        .arg(static_cast<qulonglong>(st.st_ino))
        .arg(static_cast<qlonglong>(st.st_size))
        .toUtf8();
}

QString F14Line(const QString& name) {
    return QStringLiteral("F14.Unable to process Fax/Scan To Image ") + name +
           QStringLiteral(". File could not be opened exclusively");
}

} // namespace

// Maps the colour depth setting to a depth and colour code for the conversion. For example 4 bits
// without colour output gives {4, 3}; an 8-bit file caps a 24-bit setting at 8; a 2-bit setting is
// raised to 8.
FaxConversion FaxConversionFor(int colourDepthBits, bool colourOutput, int fileBitsPerPixel) {
    FaxConversion c;
    const int bits = colourDepthBits;
    if (bits < 2) {
        c = {1, 0};
    } else if (bits == 2) {
        c = {2, 3};
    } else if (bits <= 4) {
        c = {4, colourOutput ? 1 : 3};
    } else if (bits <= 15) {
        c = {8, colourOutput ? 1 : 0};
    } else {
        c = {24, colourOutput ? 9 : 0};
    }
    // A file depth of 0 or less means unknown and caps nothing.
    if (fileBitsPerPixel > 0) c.depth = std::min(c.depth, fileBitsPerPixel);
    // The library writes 1, 8 and 24 bits: a depth between them becomes the next above.
    if (c.depth > 1 && c.depth < 8)
        c.depth = 8;
    else if (c.depth > 8 && c.depth < 24)
        c.depth = 24;
    else if (c.depth < 1)
        c.depth = 1;
    return c;
}

// One file of the fax list with the intake's own record of it.
struct FaxIntake::ListEntry {
    TFaxScanToFile file;
    // The last failure: the size and write time it was seen with and when, so that an
    // unchanged file is not tried again on every tick.
    bool failed = false;
    std::int64_t failedSize = 0;
    double failedWritten = 0;
    double failedAt = 0; // station clock, days
    // Keeps F13 to one line while the delete stays refused.
    bool deleteRefused = false;
};

FaxIntake::FaxIntake(FaxIntakeEnvironment environment) : env_(std::move(environment)) {}
FaxIntake::~FaxIntake() = default;

// The first entry with exactly this name; the pointer is valid only until `entries_` changes.
const TFaxScanToFile* FaxIntake::Entry(const QString& name) const {
    for (const auto& entry : entries_)
        if (entry->file.FileName == name) return &entry->file;
    return nullptr;
}

void FaxIntake::Debug(const QString& line) const {
    if (env_.state.DebugMode) Log(line);
}

void FaxIntake::Log(const QString& line) const {
    if (env_.log) env_.log(line);
}

void FaxIntake::LogOnce(const QString& key, const QString& line) {
    // Keys are kept for the object's lifetime, so each refused name and reason is logged once
    // across all runs.
    if (reported_.contains(key)) return;
    reported_.insert(key);
    Log(line);
}

double FaxIntake::NowDays() const {
    const QDateTime now = env_.clock ? env_.clock() : QDateTime::currentDateTime();
    return FileTimeToLocal(FileTimeFromDateTime(now));
}

std::unique_ptr<TFaxScanToFile> FaxIntake::Snapshot(const QString& path) const {
    return env_.snapshot ? env_.snapshot(path) : MakeFaxScanToFile(path);
}

// Subtracting the measured offset puts the station's now on the folder's clock: a station 2
// minutes ahead and a file created 1 minute ago by the folder give about 60000 ms.
double FaxIntake::AgeMs(double created) const {
    return (NowDays() - clockDifference_ - created) * kMsPerDay;
}

std::vector<FaxIntakeOutcome> FaxIntake::Run() {
    std::vector<FaxIntakeOutcome> outcomes;
    Debug(QStringLiteral("FD1.Fax/Scanto."));
    if (env_.state.STOPFAXING) {
        Debug(QStringLiteral("FD2.Fax/Scanto exited due to \"STOPFAXING\"=TRUE"));
        return outcomes;
    }
    const setupinformation& setup = env_.setup;
    const QString folder = setup.faxFolder;
    // A folder such as "/" or "\\" returns without F11.
    if (!folder.isEmpty() && RemoveChar(RemoveChar(folder, QLatin1Char('/')), QLatin1Char('\\')).isEmpty())
        return outcomes; // a folder of separators only names no intake folder ("/" never is one)
    if (folder.isEmpty() || setup.faxDirectory == QLatin1String(kDriveDisabled) ||
        !QFileInfo(folder).isDir()) {
        Log(QStringLiteral("F11.Can't see the fax source"));
        return outcomes;
    }
    if (env_.state.Faxbusy) {
        Debug(QStringLiteral("FD3.Fax/Scanto exited due to \"Faxbusy\"=true"));
        return outcomes;
    }
    // The guard clears Faxbusy on every exit, exceptions included; a second Run entered meanwhile
    // returns at FD3.
    env_.state.Faxbusy = true;
    struct BusyGuard {
        StationState& state;
        ~BusyGuard() { state.Faxbusy = false; }
    } guard{env_.state};
    // An exception ends this run only; `entries_` stays as it was for the next.
    try {
        RunSteps(outcomes);
    } catch (const std::exception& e) {
        Log(QStringLiteral("Fax/Scan To intake stopped by an error: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Log(QStringLiteral("Fax/Scan To intake stopped by an unknown error"));
    }
    return outcomes;
}

void FaxIntake::RunSteps(std::vector<FaxIntakeOutcome>& outcomes) {
    const QString folder = env_.setup.faxFolder;
    // Paths here are built by joining the folder and a name or mask directly.
    const QString mask = env_.setup.faxFileMask.isEmpty() ? QStringLiteral("*") : env_.setup.faxFileMask;
    const QStringList listed = ListFileNames(folder + mask);

    // Entries of files that are gone (and were not waiting for their deletion) are dropped.
    std::erase_if(entries_, [&](const std::unique_ptr<ListEntry>& e) {
        return !e->file.Undeleted && !listed.contains(e->file.FileName);
    });
    // This early return leaves ProcessNow set, since only RemovalWalk clears it.
    if (listed.isEmpty()) {
        Debug(QStringLiteral("FD4.Fax/Scanto exited \"Nothing to do\""));
        return;
    }

    // Measured only when there is something listed; a failure leaves 0 and times are compared
    // unadjusted.
    clockDifference_ = MeasureClockDifference(folder);

    for (const QString& name : listed) {
        Merge(folder, name, listed);
        if (env_.state.STOPFAXING) {
            Debug(QStringLiteral("FD5.2.Fax/Scanto exited due to \"Faxbusy\"=true"));
            return;
        }
    }

    Debug(QStringLiteral("FD6.Fax/Scanto processing images"));
    // Oldest write first; equal times keep their list order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a->file.Written < b->file.Written; });

    double total = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (env_.state.STOPFAXING) {
            Debug(QStringLiteral("FD5.3.Fax/Scanto exited due to \"Faxbusy\"=true"));
            return;
        }
        ListEntry& entry = *entries_[i];
        TFaxScanToFile& file = entry.file;
        // Gaps at or over kFaxPageGapLimitMs add nothing to the total, yet the divisor counts
        // every entry so far. Gaps of 10 s then 20 s give averages of 10000 and then 15000 ms.
        if (i + 1 < entries_.size()) {
            // Whole milliseconds; the days between two times are first rounded to the
            // microsecond, so that a 90 s gap never reads as 89999.999 ms.
            const double gap = std::trunc(
                std::round((entries_[i + 1]->file.Written - file.Written) * kMsPerDay * 1000) / 1000);
            if (gap < kFaxPageGapLimitMs) {
                total += gap;
                averagePageInterval_ = total / static_cast<double>(i + 1);
            }
        }
        // An entry older than twice the average interval is Ready, e.g. 31 s old against an
        // average of 15 s.
        if (!file.Ready && averagePageInterval_ > 0 && AgeMs(file.Created) > 2 * averagePageInterval_)
            file.Ready = true;
        // Process Now makes every entry Ready for this run.
        if (env_.state.ProcessNow) file.Ready = true;
        if (!file.Ready || file.Processed || file.Undeleted) continue;
        // A failure of one file is recorded by FailProcessing and the loop goes on to the next.
        try {
            ProcessFile(entry, folder, outcomes);
        } catch (const std::exception& e) {
            FailProcessing(entry, folder, QString::fromLocal8Bit(e.what()), outcomes);
        } catch (...) {
            FailProcessing(entry, folder, QStringLiteral("unknown error"), outcomes);
        }
    }

    RemovalWalk(folder);
}

double FaxIntake::MeasureClockDifference(const QString& folder) {
    const QDateTime now = env_.clock ? env_.clock() : QDateTime::currentDateTime();
    // The millisecond timestamp makes the test name unique, and O_EXCL never opens an existing
    // file.
    const QString path =
        folder + now.toString(QStringLiteral("yyyyMMddhhmmsszzz")) + QStringLiteral("-timediff.txt");
    const QByteArray name = QFile::encodeName(path);
    double difference = 0;
    bool created = false;
    try {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        created = true;
        const bool written = ::write(fd, "A", 1) == 1;
        // errno is saved before close can change it.
        const int writeError = errno;
        ::close(fd);
        if (!written) throw std::runtime_error(std::strerror(writeError));
        const std::unique_ptr<TFaxScanToFile> snapshot = Snapshot(path);
        if (!snapshot) throw std::runtime_error("Test file unexpectedly deleted");
        // Positive when the station clock runs ahead of the time the folder's filesystem gave the
        // test file.
        difference = NowDays() - snapshot->Written;
    } catch (const std::exception& e) {
        Log(QStringLiteral("F4B.FD4.Fax/Scanto exited \"Unable to write to remote folder ") + folder +
            QLatin1Char(' ') + QString::fromLocal8Bit(e.what()));
        difference = 0;
    }
    // The test file is removed only when this call created it.
    if (created) ::unlink(name.constData());
    return difference;
}

bool FaxIntake::Merge(const QString& folder, const QString& name, const QStringList& listed) {
    // A refused name never gets an entry, so it is neither processed nor deleted.
    if (const QString why = RefusedEntry(folder, name); !why.isEmpty()) {
        LogOnce(QStringLiteral("refused|") + name + QLatin1Char('|') + why,
                QStringLiteral("Fax/Scan To folder entry ") + Quoted(Escaped(name)) +
                    QStringLiteral(" left in place: ") + why);
        return false;
    }
    std::unique_ptr<TFaxScanToFile> snapshot = Snapshot(folder + name);
    if (!snapshot || !snapshot->RegularFile) return false; // gone or changed meanwhile
    snapshot->FileName = name;
    MergeSnapshot(std::move(snapshot), listed);
    return true;
}

void FaxIntake::MergeSnapshot(std::unique_ptr<TFaxScanToFile> snapshot, const QStringList& listed) {
    Q_UNUSED(listed);
    for (auto& existing : entries_) {
        TFaxScanToFile& stored = existing->file;
        if (stored.FileName != snapshot->FileName) continue;
        // The same name on another device or inode, or an undeleted file that changed, replaces
        // the entry in place, dropping its failure record and flags.
        if (stored.Device != snapshot->Device || stored.Inode != snapshot->Inode ||
            (stored.Undeleted && !stored.SameFileAs(*snapshot))) {
            // Another file under a known name: a new entry, whatever became of the old one.
            existing = std::make_unique<ListEntry>();
            existing->file = *snapshot;
            PageSequence(*existing);
            return;
        }
        // An unchanged non-empty size makes the entry Ready when the file was rewritten after
        // creation and again since, or when it was created at least one timer interval ago by the
        // folder's clock, e.g. 45 s against 30 s.
        if (stored.Size == snapshot->Size && snapshot->Size > 0 && !snapshot->Processed) {
            const bool rewritten = stored.Written > stored.Created && snapshot->Written > stored.Written;
            const bool aged = AgeMs(snapshot->Created) / 1000.0 >= env_.timerIntervalSeconds;
            if (rewritten || aged) stored.Ready = true;
        }
        // The Previous figures are what Quiet compares against on the next tick, so in normal mode
        // a file must be seen unchanged twice.
        stored.PreviousSize = stored.Size;
        stored.PreviousWritten = stored.Written;
        stored.PreviousInode = stored.Inode;
        stored.Size = snapshot->Size;
        stored.Written = snapshot->Written;
        stored.Created = snapshot->Created;
        return;
    }
    auto entry = std::make_unique<ListEntry>();
    entry->file = *snapshot;
    // No page number until PageSequence finds trailing digits.
    entry->file.PageNumber = -1;
    entry->file.Ready = entry->file.Processed = entry->file.Undeleted = false;
    entries_.push_back(std::move(entry));
    PageSequence(*entries_.back());
}

FaxIntake::ListEntry* FaxIntake::FindPage(const QString& prefix, const QString& extension, qint64 page,
                                          int width) {
    // Page 0 has no previous page to find.
    if (page < 0) return nullptr;
    // Matches the number plain or zero-padded to the current width: prefix "fax", width 3, page 8
    // finds "fax8.tif" or "fax008.tif".
    const QString plain = prefix + QString::number(page) + extension;
    const QString padded = prefix + QStringLiteral("%1").arg(page, width, 10, QLatin1Char('0')) + extension;
    for (auto& e : entries_) {
        const QString& name = e->file.FileName;
        if (FileNameEquals(name, plain) || FileNameEquals(name, padded)) return e.get();
        // Also matches an entry with that page number whose name starts with the prefix, ignoring
        // case.
        if (e->file.PageNumber == page && name.startsWith(prefix, Qt::CaseInsensitive)) return e.get();
    }
    return nullptr;
}

void FaxIntake::PageSequence(ListEntry& entry) {
    TFaxScanToFile& file = entry.file;
    const QString& name = file.FileName;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    // Only ASCII digits count: "scan0012.tif" gives prefix "scan", digits "0012", page 12 and
    // width 4.
    qsizetype start = stem.size();
    while (start > 0 && stem.at(start - 1).isDigit() && stem.at(start - 1).unicode() < 128)
        --start;
    const QString digits = stem.mid(start);
    // No digits or more than 18 leave the page number as it was.
    if (digits.isEmpty() || digits.size() > 18) return;
    const QString prefix = stem.left(start);
    const qint64 page = digits.toLongLong();
    const int width = static_cast<int>(digits.size());
    file.PageNumber = page;
    // A later page present means this one is complete; an earlier page not yet done is then made
    // Ready as well.
    if (FindPage(prefix, extension, page + 1, width)) file.Ready = true;
    if (ListEntry* previous = FindPage(prefix, extension, page - 1, width);
        previous && previous != &entry && !previous->file.Processed && !previous->file.Undeleted)
        previous->file.Ready = true;
}

bool FaxIntake::Quiet(const TFaxScanToFile& file) const {
    if (file.Size <= 0) return false;
    // Process Now and single runs accept a file whose last write is at least kFaxQuietMs old by
    // the folder's clock instead of waiting for a second unchanged tick.
    if (env_.state.ProcessNow || env_.singleRun) return AgeMs(file.Written) >= kFaxQuietMs;
    return file.PreviousSize == file.Size && file.PreviousWritten == file.Written &&
           file.PreviousInode == file.Inode;
}

void FaxIntake::ProcessFile(ListEntry& entry, const QString& folder,
                            std::vector<FaxIntakeOutcome>& outcomes) {
    TFaxScanToFile& file = entry.file;
    const QString path = folder + file.FileName;
    const QString name = file.FileName;
    const auto keep = [&](const QString& why) {
        FaxIntakeOutcome outcome;
        outcome.file = path;
        outcome.keptReason = why;
        outcomes.push_back(std::move(outcome));
    };
    if (!Quiet(file)) {
        keep(file.Size <= 0 ? QStringLiteral("it is empty") : QStringLiteral("still being written"));
        return;
    }
    // A failed file unchanged in size and write time waits kFaxRetryMinutes unless Process Now is
    // set; any change retries it at once.
    if (entry.failed && !env_.state.ProcessNow && entry.failedSize == file.Size &&
        entry.failedWritten == file.Written &&
        (NowDays() - entry.failedAt) * kMsPerDay < kFaxRetryMinutes * 60000.0) {
        keep(QStringLiteral(
                 "failed before and unchanged since; tried again after %1 minutes or on Process Now")
                 .arg(kFaxRetryMinutes));
        return;
    }
    // Checked before any conversion, so a file the intake could not remove is left without a batch
    // being written from it.
    if (const QString why = DeleteRefusal(folder, path); !why.isEmpty()) {
        if (!entry.deleteRefused) Log(QStringLiteral("F13.Failed To Delete Image from Fax/Scan TO Folder"));
        entry.deleteRefused = true;
        keep(QStringLiteral("it could not be deleted after decoding: ") + why);
        return;
    }
    entry.deleteRefused = false;
    // Logs only the first failure for a given size and write time and restarts the retry window.
    const auto fail = [&](const QString& line, const QString& why) {
        const bool again =
            entry.failed && entry.failedSize == file.Size && entry.failedWritten == file.Written;
        if (!again) Log(line);
        entry.failed = true;
        entry.failedSize = file.Size;
        entry.failedWritten = file.Written;
        entry.failedAt = NowDays();
        keep(why);
    };

    const QString scanDirectory = env_.setup.scanDirectory;
    // Reuses the batch file's existing name in whatever case it has, else kBatchFile.
    const QString found = FindFileNoCase(scanDirectory, kBatchFile);
    const QString batchFile = scanDirectory + (found.isEmpty() ? kBatchFile : found);
    if (BatchBeingDecoded(batchFile)) {
        keep(QStringLiteral("the batch file is being decoded"));
        return;
    }
    const QString sourceRecord = batchFile + kIntakeSourceSuffix;

    // A batch this file left with pages that landed nowhere: only those are decoded again.
    bool resume = false;
    // A matching source record resumes only the unfinished pages; any other unfinished batch is
    // moved aside before being overwritten, and the file is kept if it cannot be moved.
    if (IsBatchUnfinished(batchFile)) {
        const std::optional<QByteArray> record = ReadFileBytes(sourceRecord);
        if (record && *record == SourceRecord(file, batchFile)) {
            resume = true;
        } else {
            QString error;
            if (!MoveUnfinishedBatchAside(batchFile, &error)) {
                keep(QStringLiteral("the unfinished batch in the Scan Directory cannot be moved aside: ") +
                     error);
                return;
            }
        }
    }

    if (!resume) {
        QByteArray bytes;
        // A deque keeps each converted page at a fixed address while more are added; JoinedPage
        // holds pointers into it and into `bytes`.
        std::deque<QByteArray> converted; // pages the library converted (stable addresses)
        std::vector<JoinedPage> pages;
        try {
            TImageFormatInfo info{};
            env_.imaging.ReadImageInformation(path, info);
            if (info.ResultCode != 0 || info.PageCount < 1) {
                fail(QStringLiteral("F12.1.Fax/Scan To Image ") + name +
                         QStringLiteral("  conversion failed"),
                     QStringLiteral("conversion failed: ") +
                         (info.ResultCode == ImagingLibrary::kNotLoaded
                              ? QStringLiteral("the imaging library is not loaded")
                              : ImagingErrorText(info.ResultCode)));
                return;
            }
            try {
                bytes = ReadSource(path, file);
            } catch (const std::exception& e) {
                fail(F14Line(name),
                     QStringLiteral("it could not be read: ") + QString::fromLocal8Bit(e.what()));
                return;
            }
            const std::unique_ptr<TFaxScanToFile> after = Snapshot(path);
            // A mismatch here is kept without a failure record, so it is tried again on the next
            // tick.
            if (bytes.size() != file.Size || !after || !after->SameFileAs(file)) {
                keep(QStringLiteral("still being written"));
                return;
            }
            const FaxConversion conversion =
                FaxConversionFor(env_.setup.colourDepthBits, env_.setup.colourOutput, info.BitsPerPixel);
            for (int page = 0; page < info.PageCount; ++page) {
                // A black-and-white Group 4 page that the conversion would write again as it
                // is goes into the batch as it is, without decoding and encoding it again.
                if (conversion.depth == 1 && PageNeedsNoConversion(bytes, page)) {
                    pages.push_back(JoinedPage{&bytes, page});
                    continue;
                }
                // Each page is converted from the whole source stream; the output holds that one
                // page, hence index 0 below.
                QBuffer in(&bytes);
                in.open(QIODevice::ReadOnly);
                QByteArray& convertedPage = converted.emplace_back();
                QBuffer out(&convertedPage);
                out.open(QIODevice::WriteOnly);
                const std::int32_t code = env_.imaging.ConvertStreamToTiff(in, out, conversion.depth, page,
                                                                           conversion.colourCode, 0);
                if (code != 0) {
                    fail(QStringLiteral("F12.1.Fax/Scan To Image ") + name +
                             QStringLiteral("  conversion failed"),
                         QStringLiteral("conversion of page %1 failed: %2")
                             .arg(page + 1)
                             .arg(ImagingErrorText(code)));
                    return;
                }
                pages.push_back(JoinedPage{&convertedPage, 0});
            }
        } catch (const std::exception& e) {
            fail(QStringLiteral("F12.2.Fax/Scan To Image ") + name +
                     QStringLiteral("  conversion caused exception:") + QString::fromLocal8Bit(e.what()),
                 QStringLiteral("conversion failed: ") + QString::fromLocal8Bit(e.what()));
            return;
        }
        QString error;
        if (!WriteJoinedTiff(batchFile, pages, &error)) {
            fail(QStringLiteral("F12.1.Fax/Scan To Image ") + name + QStringLiteral("  conversion failed"),
                 QStringLiteral("the batch file cannot be written: ") + error);
            return;
        }
        // The record is written after the batch, so a later resume compares it against the batch
        // as written.
        if (const AtomicWriteResult w = WriteFileAtomic(sourceRecord, SourceRecord(file, batchFile)); !w.ok) {
            keep(QStringLiteral("the batch's source record cannot be written: ") + w.error);
            return;
        }
    }

    FaxIntakeOutcome outcome;
    outcome.file = path;
    outcome.decoded = true;
    outcome.result = env_.decode ? env_.decode(batchFile) : DecodeBatchResult{};
    if (!env_.decode) outcome.result.error = QStringLiteral("no decoding");
    // The source and its record stay; the failure record starts the retry window, and the next try
    // resumes only the pages left.
    if (outcome.result.Failed() || outcome.result.stopped) {
        const bool again =
            entry.failed && entry.failedSize == file.Size && entry.failedWritten == file.Written;
        Q_UNUSED(again);
        entry.failed = true;
        entry.failedSize = file.Size;
        entry.failedWritten = file.Written;
        entry.failedAt = NowDays();
        outcome.keptReason =
            outcome.result.stopped
                ? QStringLiteral("decoding was stopped; the pages left are decoded next time")
                : QStringLiteral("pages landed in neither the Decoded nor the Problems Directory; "
                                 "they are decoded again next time");
        outcomes.push_back(std::move(outcome));
        return;
    }
    ::unlink(QFile::encodeName(sourceRecord).constData());

    // The file goes only when it is still the one decoded.
    const std::unique_ptr<TFaxScanToFile> now = Snapshot(path);
    if (now && now->SameFileAs(file) && ::unlink(QFile::encodeName(path).constData()) == 0) {
        // The folder is synced after the unlink.
        SyncFolder(folder);
        file.Processed = true;
        outcome.deleted = true;
    } else if (now && now->SameFileAs(file)) {
        file.Undeleted = true;
        Log(QStringLiteral("F13.Failed To Delete Image from Fax/Scan TO Folder"));
        outcome.keptReason = QStringLiteral("decoded, but it could not be deleted: ") +
                             QString::fromLocal8Bit(std::strerror(errno));
    } else {
        // Replaced while it was decoded: the new file is a new entry next time.
        file.Processed = true;
        outcome.deleted = true;
    }
    entry.failed = false;
    outcomes.push_back(std::move(outcome));
}

void FaxIntake::FailProcessing(ListEntry& entry, const QString& folder, const QString& error,
                               std::vector<FaxIntakeOutcome>& outcomes) {
    TFaxScanToFile& file = entry.file;
    const bool again = entry.failed && entry.failedSize == file.Size && entry.failedWritten == file.Written;
    // Logs F14 only the first time for a given size and write time.
    if (!again) Log(F14Line(file.FileName));
    entry.failed = true;
    entry.failedSize = file.Size;
    entry.failedWritten = file.Written;
    entry.failedAt = NowDays();
    FaxIntakeOutcome outcome;
    outcome.file = folder + file.FileName;
    outcome.keptReason = QStringLiteral("it could not be processed: ") + error;
    outcomes.push_back(std::move(outcome));
}

void FaxIntake::RemovalWalk(const QString& folder) {
    Debug(QStringLiteral("FD7.Fax/Scanto Removing completed fax images."));
    // Walks backwards so erasing an entry never shifts one not yet visited.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (env_.state.STOPFAXING) return;
        TFaxScanToFile& file = entries_[i]->file;
        if (file.Undeleted) {
            const QString path = folder + file.FileName;
            const std::unique_ptr<TFaxScanToFile> now = Snapshot(path);
            if (!now || !now->SameFileAs(file)) {
                // Gone, or another file under the name: the one decoded is no longer there.
                file.Undeleted = false;
                file.Processed = true;
            } else if (::unlink(QFile::encodeName(path).constData()) == 0) {
                file.Undeleted = false;
                file.Processed = true;
            }
        }
        if (file.Processed) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Reached only when the walk completes; a STOPFAXING return leaves Process Now set for the
    // next run.
    env_.state.ProcessNow = false;
}

} // namespace pv
