#include "FileManip.h"

#include "AtomicFile.h"
#include "PathContainment.h"
#include "SafeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include <dirent.h>
#include <unistd.h>

namespace pv {

// --- File times --------------------------------------------------------------

namespace {

constexpr std::int64_t kTicksPerMs = 10000;
constexpr double kTicksPerDay = 864000000000.0;
constexpr double kDaysFrom1601To1899 = 109205.0;
// Milliseconds from 1 January 1601 to 1 January 1970.
constexpr std::int64_t kMsFrom1601To1970 = 11644473600000LL;

} // namespace

std::int64_t FileTimeFromDateTime(const QDateTime& dateTime) {
    return (dateTime.toMSecsSinceEpoch() + kMsFrom1601To1970) * kTicksPerMs;
}

double FileTimeToLocal(std::int64_t fileTime, const QTimeZone& zone) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(fileTime / kTicksPerMs - kMsFrom1601To1970, Qt::UTC);
    const int offsetSeconds = zone.isValid() ? zone.offsetFromUtc(utc) : 0;
    return static_cast<double>(fileTime) / kTicksPerDay - kDaysFrom1601To1899 + offsetSeconds / 86400.0;
}

// --- Listing -------------------------------------------------------------------

int FileAttributes(const QString& path) {
    return FileAttributes(QFileInfo(path));
}

int FileAttributes(const QFileInfo& info) {
    if (!info.exists()) return 0;
    int attributes = 0;
    if (info.fileName().startsWith(QLatin1Char('.'))) attributes |= kAttrHidden;
    if (info.isDir())
        attributes |= kAttrDirectory;
    else if (info.isFile())
        attributes |= kAttrArchive;
    else
        attributes |= kAttrSystem;
    if (!(info.permissions() & QFileDevice::WriteOwner)) attributes |= kAttrReadOnly;
    return attributes;
}

namespace {

QString FormatFileTime(const QDateTime& time, const DateReading& reading) {
    if (!time.isValid()) return {};
    const double days = FileTimeToLocal(FileTimeFromDateTime(time));
    const QString format = reading.order == DateReading::Order::MonthFirst
                               ? QStringLiteral("MM/dd/yyyy hh:mm")
                               : QStringLiteral("dd/MM/yyyy hh:mm");
    return DateTimeFromDays(days).toString(format);
}

bool KeepByAttributes(int entry, int wanted) {
    if (wanted == 0) return (entry & (kAttrDirectory | kAttrVolume)) == 0;
    if (wanted == kAttrAll) return true;
    return (entry & wanted) == wanted;
}

} // namespace

namespace {

// The entries of the folder of `pathWithMask` whose names match its mask, sorted by name
// without regard to case; nothing when the mask is empty or the folder does not exist.
QFileInfoList MaskedEntries(const QString& pathWithMask) {
    const qsizetype slash = pathWithMask.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : pathWithMask.left(slash + 1);
    QString mask = pathWithMask.mid(slash + 1);
    if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
    if (mask.isEmpty() || !QFileInfo(folder).isDir()) return {};

    QDir dir(folder);
    dir.setNameFilters({mask}); // no QDir::CaseSensitive: masks match without regard to case
    dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryInfoList();
}

} // namespace

QStringList ListFileNames(const QString& pathWithMask, int attributes) {
    // Read from the folder itself: every entry keeps its own name, even one whose bytes are
    // no valid UTF-8 (it then holds replacement characters and names no file).
    const qsizetype slash = pathWithMask.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : pathWithMask.left(slash + 1);
    QString mask = pathWithMask.mid(slash + 1);
    if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
    QStringList names;
    if (mask.isEmpty()) return names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        if (!QDir::match(mask, name)) continue; // the name filter ListFiles uses, without regard to case
        // A name that does not map back to a file is listed as it is, for the caller to refuse.
        const QFileInfo info(folder + name);
        if (info.exists() && !KeepByAttributes(FileAttributes(info), attributes)) continue;
        names << name;
    }
    ::closedir(dir);
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString ListFiles(const QString& pathWithMask, int attributes, int fields, const DateReading& reading) {
    int count = 0;
    QString body;
    const QFileInfoList entries = MaskedEntries(pathWithMask);
    for (const QFileInfo& info : entries) {
        const int entryAttributes = FileAttributes(info);
        if (!KeepByAttributes(entryAttributes, attributes)) continue;
        ++count;
        const auto field = [&body](const QString& value) {
            body += value;
            body += QLatin1Char('\n');
        };
        if (fields & kFieldShortName) field(info.fileName());
        if (fields & kFieldName) field(info.fileName());
        if (fields & kFieldWriteTime) field(FormatFileTime(info.lastModified(), reading));
        if (fields & kFieldCreationTime)
            field(
                FormatFileTime(info.birthTime().isValid() ? info.birthTime() : info.lastModified(), reading));
        if (fields & kFieldAccessTime) field(FormatFileTime(info.lastRead(), reading));
        if (fields & kFieldSize) field(QString::number(info.isDir() ? 0 : info.size()));
        if (fields & kFieldAttributes) field(QString::number(entryAttributes));
        body += QLatin1Char('\r');
    }
    return QString::number(count) + QLatin1Char('\r') + body;
}

// --- Moving -------------------------------------------------------------------

QString MoveFileTo(const QString& sourceFolder, const QString& sourceName, const QString& destinationFolder,
                   const QString& destinationName) {
    if (RemoveChar(sourceName, QLatin1Char(' ')).isEmpty())
        return QStringLiteral("ERROR - no source filename");
    const QString targetName = destinationName.isEmpty() ? sourceName : destinationName;
    for (const QString& name : {sourceName, targetName}) {
        const QString why = UnsafeFileNameReason(name);
        if (!why.isEmpty()) return QStringLiteral("ERROR - unsafe file name: ") + why;
    }
    const QString from = WithTrailingSlash(sourceFolder);
    const QString to = WithTrailingSlash(destinationFolder);

    const QString actualSource = FindFileNoCase(from, sourceName);
    if (actualSource.isEmpty() || QFileInfo(from + actualSource).isDir())
        return QStringLiteral("ERROR - no source file");
    if (FileExistsNoCase(to, targetName)) return QStringLiteral("ERROR - destination exists");

    const QString sourcePath = from + actualSource;
    const QString targetPath = to + targetName;
    int error = RenameNoReplace(sourcePath, targetPath);
    if (error == EXDEV) {
        // Another file system: copy, make the copy durable, then remove the source.
        // When the source cannot be removed the copy goes again, so the file is in
        // one place only.
        error = CopyFileNoReplace(sourcePath, targetPath);
        if (error == 0) {
            SyncFolder(to);
            if (::unlink(QFile::encodeName(sourcePath).constData()) != 0) {
                error = errno;
                ::unlink(QFile::encodeName(targetPath).constData());
            }
        }
    }
    if (error == EEXIST) return QStringLiteral("ERROR - destination exists");
    if (error != 0) return QStringLiteral("ERROR - system error ") + QString::number(error);
    SyncFolder(to);
    SyncFolder(from);
    return QStringLiteral("OK");
}

// --- Image store paths and names -------------------------------------------------

namespace {

std::optional<QString> SelectByPattern(const QString& name, const QString& pattern, QString* reason) {
    QString selected;
    for (qsizetype i = 0; i < pattern.size(); ++i)
        if (pattern[i] == QLatin1Char('*') && i < name.size()) selected += name[i];
    // The name is safe, but characters picked from separate positions can still spell "."
    // or "..", which would make the sub-folder the store folder or its parent.
    if (!selected.isEmpty())
        if (const QString why = UnsafeFileNameReason(selected); !why.isEmpty()) {
            if (reason)
                *reason = QStringLiteral("pattern \"%1\" selects no usable folder from \"%2\": %3")
                              .arg(pattern, name, why);
            return std::nullopt;
        }
    return selected + QLatin1Char('/') + name;
}

} // namespace

std::optional<QString> PatternPath(const StoredImageName& name, const QString& pattern, QString* reason) {
    return SelectByPattern(name.fileName(), pattern, reason);
}

std::optional<QString> PatternPath(const ReqId& request, const QString& pattern, QString* reason) {
    return SelectByPattern(request.text(), pattern, reason);
}

std::optional<QString> StoredImagePath(const QString& storeFolder, const StoredImageName& name,
                                       const QString& pattern, QString* reason) {
    const std::optional<QString> relative = PatternPath(name, pattern, reason);
    if (!relative) return std::nullopt;
    const QString path = WithTrailingSlash(storeFolder) + *relative;
    if (const QString why = PathOutsideRootReason(storeFolder, path); !why.isEmpty()) {
        if (reason) *reason = why;
        return std::nullopt;
    }
    return path;
}

ImageNameStamper::ImageNameStamper(Clock clock, Sleeper sleeper)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      sleeper_(sleeper ? std::move(sleeper) : Sleeper([](int ms) {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      })) {}

QString ImageNameStamper::Stamp(const QDateTime& localTime, int counter) {
    static const QDate kEpoch(2010, 1, 1);
    int days = static_cast<int>(kEpoch.daysTo(localTime.date())) & 0x7FFF;
    int seconds = localTime.time().msecsSinceStartOfDay() / 1000;
    if (seconds > 43200) {
        days |= 0x8000;
        seconds -= 43200;
    }
    return QStringLiteral("%1%2%3")
        .arg(days, 4, 16, QLatin1Char('0'))
        .arg(seconds, 4, 16, QLatin1Char('0'))
        .arg(counter & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

int ImageNameStamper::NextCounter() {
    ++counter_;
    if (counter_ > 255 || counter_ < 0) {
        // A pause before the counter starts again, so that the time part of the
        // stamp has moved on and no earlier name of this process comes back.
        sleeper_(1000);
        counter_ = 1;
    }
    return counter_;
}

QString ImageNameStamper::UniqueImageName(const QString& folder, const StoredImageName& name,
                                          int scannerIdLength) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return {};
    const QString extension = QLatin1Char('.') + name.extension();
    const QString prefix =
        name.reqId().text() + QLatin1Char('~') + name.docDefn().left(std::max(0, scannerIdLength + 1));

    // The lock covers the counter and the clock reading, so that a name's time is
    // always read after the pause that separates it from the earlier use of its counter.
    const std::lock_guard<std::mutex> lock(mutex_);
    const int counter = NextCounter();
    for (;;) {
        const QString candidate = prefix + Stamp(clock_(), counter);
        if (!FileExistsNoCase(folder, candidate + extension)) return candidate;
        sleeper_(50);
    }
}

QString UniqueImageName(const QString& folder, const StoredImageName& name, int scannerIdLength) {
    static ImageNameStamper stamper;
    return stamper.UniqueImageName(folder, name, scannerIdLength);
}

} // namespace pv
