#pragma once
// The archive routines: backup copies of images are packed into zip archives of at
// most 100 entries, which then move to the media folder. Every routine reports
// through its result and never raises. An archive is only ever replaced whole:
// additions and deletions are written to a temporary file that is renamed over the
// archive when complete, and a move copies, checks and renames before the source goes.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pv {

// An archive holding this many entries is full.
inline constexpr int kZipFullCount = 100;

// Result codes.
inline constexpr int kZipAddFilesFailed = -1;
inline constexpr int kZipStreamLoadFailed = -2;
inline constexpr int kZipStreamAddFailed = -3;
inline constexpr int kZipTargetFolderFailed = -90;
inline constexpr int kZipMoved = -1000;      // ZipAddFiles: the archive was full and has been moved on
inline constexpr int kZipMoveFailed = -1000; // ZipMoveTo: nothing moved, the source is kept
inline constexpr int kZipDeleteNotFound = -2;
inline constexpr int kZipDeleteCopyFailed = -50;
inline constexpr int kZipDeleteFailed = -3;
inline constexpr int kZipArchiveMissing = -99999;

// Adds to `archive` (created when missing) either `stream`, as one entry named by the
// file name of the first line of `specifications`, or the files listed one a line in
// `specifications`, deflated at level 9. Entries are named by file name only; an
// entry of the same name is replaced. Returns the entry count afterwards.
// An archive already holding 100 entries or more gets nothing: it is moved into
// `targetFolder` and the result is -1000. After a successful add, when `move` is set
// or the archive holds 100 entries, the target folder is created when needed (-90
// when that fails) and the archive is moved there (the count is still the result; an
// archive that could not be moved stays and moves on a later call).
// -1: adding the files failed, -2: the stream could not be read, -3: adding the
// stream failed. On any failure the archive keeps its earlier content.
int ZipAddFiles(const QString& archive, const QString& specifications, const QString& targetFolder, bool move,
                QIODevice* stream = nullptr);

// One entry given as bytes, for ZipAddBuffers.
struct ZipBuffer {
    QString name; // a plain file name
    QByteArray data;
};

// ZipAddFiles for several entries given as bytes, all added in one rewrite of the archive
// (`buffers` must stay alive until the call returns). -3 when adding fails.
int ZipAddBuffers(const QString& archive, const std::vector<ZipBuffer>& buffers, const QString& targetFolder,
                  bool move);

// Moves `archive` into `folder` under its own name (replacing an archive of that name
// there): the copy is written under a temporary name, flushed, read back through every
// entry's data and checksum, and renamed into place; only then is the source deleted. An
// archive larger than the folder's free space is not copied at all.
// 0, or -1000 when anything fails (the source is then kept, nothing is left in `folder`).
int ZipMoveTo(const QString& archive, const QString& folder);

// Deletes the entries named `imageName` and `imageName` with the extension ".eml"
// (without regard to case) from `archive`. A missing archive is first copied back
// from `archiveFolder` (-2 when it is not there either, -50 when the copy fails) and
// moved there again afterwards. Returns the entry count afterwards; an archive left
// without entries is removed (from `archiveFolder` too when it came from there).
// -3 on any other failure.
int ZipDeleteEntries(const QString& archive, const QString& imageName, const QString& archiveFolder);

// Removes from `names` every name whose base (the name without extension) is the
// base of an entry of `archive`, without regard to case. Returns the number of names
// left, or -99999 when the archive does not exist or cannot be read.
int ZipMissingNames(const QString& archive, QStringList& names);

// Extracts from `archive` into `destinationFolder`, replacing files there. The
// entries selected are those whose names begin (without regard to case) with
// `specification` up to its first "*"; without "*" only the first match. A
// specification of exactly "*" selects nothing. Returns the selected names, each
// followed by CR LF, or an "ERROR: ..." text: the archive missing, nothing selected,
// a selected entry whose name is not a plain file name (such as "../x"; then nothing
// at all is written), or an extraction error.
QString ZipExtract(const QString& archive, const QString& specification, const QString& destinationFolder);

// The number of entries of an archive; -1 when it cannot be opened.
int ZipEntryCount(const QString& archive);

// Whether every entry of `archive` reads back whole (its data and checksum); the first
// fault in `error`.
bool ZipReadsBackWhole(const QString& archive, QString* error = nullptr);

// The names of the entries of `archive` that read back whole; nothing when the archive
// cannot be opened.
std::optional<QStringList> ZipWholeEntries(const QString& archive);

// Writes a new archive `destination` (a name that does not exist yet) holding the entries
// `keep` of `source`, copied as they are, and the files `files` (named by file name,
// deflated at level 9; a file replaces a kept entry of its name). Nothing is left at
// `destination` on failure; the reason is in `error`.
bool ZipWriteCombined(const QString& destination, const QString& source, const QStringList& keep,
                      const QStringList& files, QString* error = nullptr);

} // namespace pv
