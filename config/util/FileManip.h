#pragma once
// File helpers shared by the station, the storage service, the configuration editor
// and the viewer: listing a folder as one text, moving a file without ever
// overwriting, the image store sub-folder of a request number and the unique
// stamped names of stored images. Folders carry a trailing "/".

#include "ImageName.h"
#include "StringManip.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace pv {

// --- File times --------------------------------------------------------------

// A file time: 100-nanosecond ticks since 1 January 1601 UTC.
std::int64_t FileTimeFromDateTime(const QDateTime& dateTime);

// The local date-time (days since 30 December 1899, see StringManip.h) of a UTC
// file time, shifted by the zone's offset in force at that instant.
double FileTimeToLocal(std::int64_t fileTime, const QTimeZone& zone = QTimeZone::systemTimeZone());

// --- Listing -------------------------------------------------------------------

// Attribute bits of a listed entry.
enum FileAttribute : int {
    kAttrReadOnly = 1, // the owner may not write it
    kAttrHidden = 2,   // the name starts with "."
    kAttrSystem = 4,   // neither a regular file nor a folder (device, socket, pipe)
    kAttrVolume = 8,   // never set on Linux
    kAttrDirectory = 16,
    kAttrArchive = 32, // a regular file
    kAttrAll = 63,
};

// Fields of a listed entry.
enum ListField : int {
    kFieldShortName = 1, // no short names on Linux: the name itself
    kFieldName = 2,
    kFieldWriteTime = 4,
    kFieldCreationTime = 8, // the birth time where the file system keeps one, else the write time
    kFieldAccessTime = 16,
    kFieldSize = 32,
    kFieldAttributes = 64,
};

// The attribute bits ListFiles reports for a path.
int FileAttributes(const QString& path);
int FileAttributes(const QFileInfo& info);

// Lists the entries matching `pathWithMask` (a folder and a mask such as
// "/data/decoded/*.tif"; names match without regard to case; "*.*" matches every
// name). `attributes` 0 keeps entries that are neither folders nor volume labels,
// 63 keeps all, any other value keeps entries that have all its bits. The result is
// the count and a carriage return, then for each entry its selected fields each
// followed by a line feed, and a carriage return closing the entry: "0\r" when
// nothing matches. Times read "dd/MM/yyyy hh:mm" (month first when asked), local.
// "." and ".." are never listed.
QString ListFiles(const QString& pathWithMask, int attributes, int fields, const DateReading& reading = {});

// The names ListFiles lists for `pathWithMask` and `attributes`, as a list: a name may hold
// any character but "/", a line break too. A name that is not valid UTF-8 is listed with
// replacement characters in place of its bytes (so it names no file).
QStringList ListFileNames(const QString& pathWithMask, int attributes = 0);

// --- Moving -------------------------------------------------------------------

// Moves sourceFolder+sourceName to destinationFolder+destinationName (the source name
// when empty) and answers "OK" or an "ERROR - ..." text. An existing destination is
// never replaced, not even one created while the move runs. Across file systems the
// file is copied, flushed and only then removed from the source.
QString MoveFileTo(const QString& sourceFolder, const QString& sourceName, const QString& destinationFolder,
                   const QString& destinationName);

// --- Image store paths and names -------------------------------------------------

// The sub-folder and name of a stored image in a store folder: for every "*" of `pattern`
// the name's character at the same position (positions past its end add nothing), then
// "/" and the whole name: "***...." gives "123/1234567~A.tif" for 1234567~A.tif. A pattern
// without "*" gives "/" and the name (the store folder itself). nullopt, with the reason in
// `reason`, when the selected characters would not make a folder of their own ("." or
// ".." picked from separate positions).
std::optional<QString> PatternPath(const StoredImageName& name, const QString& pattern,
                                   QString* reason = nullptr);

// The same for a request number alone (the look-ups of a request's images): the selected
// characters, "/" and the request number.
std::optional<QString> PatternPath(const ReqId& request, const QString& pattern, QString* reason = nullptr);

// The one path of a stored image: `storeFolder` followed by its PatternPath, checked to
// resolve inside `storeFolder` (PathContainment.h). nullopt with the reason otherwise.
std::optional<QString> StoredImagePath(const QString& storeFolder, const StoredImageName& name,
                                       const QString& pattern, QString* reason = nullptr);

// Makes the stamped names of stored images: request part, "~", the document code
// letter and the scanner identifier, and a 10-digit hexadecimal stamp of the time
// and a counter. The counter runs 1..255 per process; before it starts again the
// stamper pauses for a second, so that no two names of one process share time and
// counter. Thread-safe.
class ImageNameStamper {
public:
    using Clock = std::function<QDateTime()>;
    using Sleeper = std::function<void(int milliseconds)>;

    // The real local clock and sleep unless a test gives its own.
    explicit ImageNameStamper(Clock clock = {}, Sleeper sleeper = {});

    // A new name (no folder, no extension) for `name` that `folder` does not hold yet with
    // the same extension: its request number, "~", the first `scannerIdLength` + 1
    // characters of its document code (the code letter and the scanner identifier) and the
    // stamp. Empty when the folder does not exist.
    QString UniqueImageName(const QString& folder, const StoredImageName& name, int scannerIdLength);

    // The 10-digit stamp for a local time and counter value.
    static QString Stamp(const QDateTime& localTime, int counter);

private:
    int NextCounter();

    Clock clock_;
    Sleeper sleeper_;
    std::mutex mutex_;
    int counter_ = 0;
};

// UniqueImageName on the one stamper the whole process shares. Process-wide and guarded:
// the stamper's lock covers its counter and the look into the folder, so threads never get
// the same name. Tested from several threads (on a stamper of its own, the same class).
QString UniqueImageName(const QString& folder, const StoredImageName& name, int scannerIdLength);

} // namespace pv
