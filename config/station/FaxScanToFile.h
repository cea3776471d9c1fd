#pragma once
// One file seen in the fax/scan-to folder, as the intake keeps it from one listing to the
// next, and the snapshot that makes it.
#include <QString>

#include <cstdint>
#include <memory>

namespace pv {

class TFaxScanToFile {
public:
    QString FileName;             // name without folder
    double Created = 0;           // birth time where the file system keeps one, else write time; local
    double Written = 0;           // last write time, local
    std::int64_t Size = 0;        // bytes
    std::int64_t PageNumber = -1; // numeric tail of the name, -1 until known
    bool Ready = false;           // the file may be processed now
    bool Processed = false;       // decoded and deleted
    bool Undeleted = false;       // decoded, but it could not be deleted
    // Which file this is: a new file under a known name has another inode.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    // The size and write time of the listing before this one (-1 and 0: none yet). A file
    // whose size, write time and inode have not changed since then is quiet.
    std::int64_t PreviousSize = -1;
    double PreviousWritten = 0;
    std::uint64_t PreviousInode = 0;
    // A regular file (not a link, folder, pipe, device or socket).
    bool RegularFile = false;

    // Same file, same content as far as the folder tells: inode, size and write time.
    bool SameFileAs(const TFaxScanToFile& other) const {
        return Device == other.Device && Inode == other.Inode && Size == other.Size &&
               Written == other.Written;
    }
};

// The snapshot of one file (a full path; a symbolic link is described, never followed):
// nothing when there is no such entry or it is a folder. The page number is -1, the flags
// clear and there is no previous listing.
std::unique_ptr<TFaxScanToFile> MakeFaxScanToFile(const QString& path);

} // namespace pv
