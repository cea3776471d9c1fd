/*
 * Finds a request's stored files by name. BuildImageList checks the reference, then walks the
 * search paths in order, turning each path's folder and pattern into a subfolder and asking
 * ListFiles for the files that start with the reference. The first path whose listing holds a name
 * of the reference supplies the entries. Alias files are followed to the image they name, and
 * without any match the alternate image of the first folder is listed. Each listed file becomes a
 * TImageListRecord whose ListText and Ext feed SortEntries, and the kind table tells the window
 * how to show it.
 */
#include "RequestImageList.h"

#include "FileManip.h"
#include "ImageName.h"
#include "PathContainment.h"
#include "SafeName.h"
#include "StringManip.h"

#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace pv {

namespace {

const QString kSlash = QStringLiteral("/");

QString WithSlash(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

struct KindRow {
    const char* extension;
    FileKind kind;
    int icon;
    bool office;
};

// Each row maps an extension, dot included, to its kind, its icon index and whether it is an
// office file that the office option turns external. LookupExtension compares these lowercase
// texts against its normalised input.
constexpr std::array<KindRow, 23> kKinds = {{
    {".tif", FileKind::Picture, 0, false},   {".bmp", FileKind::Picture, 1, false},
    {".pcx", FileKind::Picture, 0, false},   {".dcx", FileKind::Picture, 0, false},
    {".png", FileKind::Picture, 2, false},   {".jpg", FileKind::Picture, 3, false},
    {".gif", FileKind::Picture, 3, false},   {".dib", FileKind::Picture, 1, false},
    {".html", FileKind::Document, 4, false}, {".htm", FileKind::Document, 4, false},
    {".pdf", FileKind::Document, 5, false},  {".doc", FileKind::Document, 6, true},
    {".docx", FileKind::Document, 7, true},  {".csv", FileKind::Document, 8, true},
    {".xls", FileKind::Document, 8, true},   {".xlsx", FileKind::Document, 9, true},
    {".swf", FileKind::Media, 10, false},    {".avi", FileKind::Media, 11, false},
    {".wmv", FileKind::External, 11, false}, {".mov", FileKind::Media, 11, false},
    {".mp4", FileKind::Media, 12, false},    {".wma", FileKind::Media, 13, false},
    {".mp3", FileKind::Media, 13, false},
}};

// Splits a ListFiles answer into (name, time) pairs; entries end with CR, fields with LF.
QList<QPair<QString, QString>> ListedEntries(const QString& listing) {
    QList<QPair<QString, QString>> entries;
    // The part before the first CR holds the count that ListedCount reads, so parsing starts at
    // index 1. An empty part, such as the one after a final CR, is skipped, and a missing time
    // field becomes empty.
    const QStringList parts = listing.split(QLatin1Char('\r'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].isEmpty()) continue;
        const QStringList fields = parts[i].split(QLatin1Char('\n'));
        entries.append({fields.value(0), fields.value(1)});
    }
    return entries;
}

int ListedCount(const QString& listing) {
    // Text that is no whole number reads as 0, which BuildImageList treats as an empty listing.
    return TextBefore(listing, QStringLiteral("\r")).toInt();
}

} // namespace

QString FormatListTime(const QString& fileTime) {
    const QDateTime time = QDateTime::fromString(fileTime, QStringLiteral("dd/MM/yyyy hh:mm"));
    // A time in two-digit day/month/year hour:minute form becomes year-month-day with :00 seconds,
    // so a text compare of ListText orders such entries by time.
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : fileTime;
}

TImageListRecord MakeImageListRecord(const QString& fileName, const QString& fileTime,
                                     const QString& folder) {
    TImageListRecord r;
    r.FileName = fileName;
    // The last dot splits off the extension, so "a.b.tif" has BaseName "a.b". A name without a dot
    // has an empty TypeExt and Ext.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    r.BaseName = dot < 0 ? fileName : fileName.left(dot);
    r.TypeExt = dot < 0 ? QString() : fileName.mid(dot + 1);
    r.Ext = dot < 0 ? QString() : fileName.mid(dot);
    r.FileTime = fileTime;
    if (r.BaseName.contains(QLatin1Char('~'))) {
        r.RequestPart = TextBefore(r.BaseName, QStringLiteral("~"));
        r.DocumentPart = TextAfter(r.BaseName, QStringLiteral("~"));
        r.Stamp = r.DocumentPart.right(10);
        // Example: DocumentPart "DSCN0123456789" (14 characters) gives Stamp "0123456789" and a
        // Scanner of length 14 - 1 - 10 = 3, "SCN". A DocumentPart of 11 or fewer characters
        // leaves Scanner empty, and one shorter than 10 makes Stamp all of it.
        r.Scanner = r.DocumentPart.mid(1, std::max<qsizetype>(0, r.DocumentPart.size() - 1 - r.Stamp.size()));
    } else {
        r.RequestPart = r.BaseName;
    }
    const QString time = FormatListTime(fileTime);
    // Without "~", DocumentPart stays empty and the caption ends with ") ".
    r.Caption = r.RequestPart + QStringLiteral(" (") + time + QStringLiteral(") ") + r.DocumentPart;
    r.Folder = WithSlash(folder);
    r.ListText = time + QLatin1Char(' ') + r.Caption;
    return r;
}

ExtensionLookup LookupExtension(const QString& extension, bool officeOption) {
    QString ext = extension.trimmed().toLower();
    if (!ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
    for (const KindRow& row : kKinds)
        if (ext == QLatin1String(row.extension))
            return {row.office && officeOption ? FileKind::External : row.kind, row.icon, true};
    return {};
}

void SortEntries(QList<TImageListRecord>& entries, int order) {
    // kOrderNone, and any other value outside the five sorting orders, keeps the listing order.
    if (entries.size() < 2 || order < kOrderDateOldest || order > kOrderFileType) return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The date orders sort on ListText, which starts with the formatted time when it could be
    // read. The file-type key puts the extension first and then ListText, so files of one type
    // stay in time order.
    const auto key = [order](const TImageListRecord& r) -> QString {
        switch (order) {
        case kOrderAlphabetic:
        case kOrderReverseAlphabetic:
            return r.FileName.toUpper();
        case kOrderFileType:
            return r.Ext.toUpper() + QLatin1Char(' ') + r.ListText;
        default:
            return r.ListText;
        }
    };
    const bool descending = order == kOrderDateNewest || order == kOrderReverseAlphabetic;
    // stable_sort keeps the listing order among entries with equal keys; the descending orders
    // only invert the collator's answer.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const TImageListRecord& a, const TImageListRecord& b) {
                         const int c = collator.compare(key(a), key(b));
                         return descending ? c > 0 : c < 0;
                     });
}

// --- Search paths ----------------------------------------------------------------------

QString SearchPaths::FolderOf(const QString& path) {
    // With no "/", lastIndexOf gives -1, so the folder is empty and PatternOf answers the whole
    // path.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString SearchPaths::PatternOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool SearchPaths::AddSearchPath(const QString& path) {
    if (path.isEmpty()) return false;
    for (const QString& p : paths_)
        if (p.compare(path, Qt::CaseInsensitive) == 0) return false;
    paths_.append(path);
    return true;
}

void SearchPaths::RemoveSearchPath(const QString& path) {
    paths_.removeIf([&path](const QString& p) { return p.compare(path, Qt::CaseInsensitive) == 0; });
}

QString SearchPaths::SearchPathsText() const {
    QStringList kept;
    for (const QString& p : paths_)
        if (!p.isEmpty()) kept.append(p);
    return kept.join(QStringLiteral("\r\n"));
}

// --- Building the list -------------------------------------------------------------------

bool NameBelongsToReference(const QString& name, const QString& reference) {
    if (!name.startsWith(reference, Qt::CaseInsensitive)) return false;
    if (name.size() == reference.size()) return true;
    // Example: with reference "1234567", the name "12345678~X.tif" passes the prefix test, but the
    // next character '8' rejects it; "1234567-2.pdf" passes on '-'.
    const QChar next = name[reference.size()];
    return next == QLatin1Char('~') || next == QLatin1Char('-') || next == QLatin1Char('.');
}

QString RequestImageList::ReadAlias(const QString& file) {
    // Read as bytes, like the storage cycle reads it: text mode would drop a carriage return
    // inside the line too, and the viewer would then show an image other than the one the
    // alias was stored for.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readLine()).trimmed();
}

// The folder of `relative` (PatternPath's "sub/name") inside `storeFolder`, its subfolder
// found ignoring case and checked to stay inside the store folder; empty when there is none.
static QString SubfolderOf(const QString& storeFolder, const QString& relative) {
    const QString sub = TextBefore(relative, kSlash);
    // An empty subfolder part means the files lie in the store folder itself.
    if (sub.isEmpty()) return storeFolder;
    const QString found = FindFileNoCase(storeFolder, sub);
    if (found.isEmpty()) return {};
    const QString folder = storeFolder + found + kSlash;
    // The found subfolder must be a folder and must stay inside the store folder; otherwise no
    // folder is answered.
    if (!QFileInfo(folder).isDir() || !IsPathInsideRoot(storeFolder, folder)) return {};
    return folder;
}

RequestImageList::Listing RequestImageList::ListReference(const QString& storeFolder, const QString& pattern,
                                                          const QString& reference) const {
    const std::optional<ReqId> request = ReqId::Make(reference);
    // Any failure answers an empty Listing, whose empty text yields no entries and makes the
    // caller try the next path.
    if (!request || !QFileInfo(storeFolder).isDir()) return {};
    const std::optional<QString> relative = PatternPath(*request, pattern);
    if (!relative) return {};
    const QString folder = SubfolderOf(storeFolder, *relative);
    if (folder.isEmpty()) return {};
    // The mask also lists names that merely start with the reference, such as longer request
    // numbers; the caller filters them with NameBelongsToReference.
    return {folder, ListFiles(folder + reference + QStringLiteral("*.*"), 0, kFieldName | kFieldWriteTime)};
}

bool RequestImageList::AddEntry(QList<TImageListRecord>& entries, const QString& listedFolder,
                                const QString& storeFolder, const QString& pattern, QString name,
                                const QString& time) const {
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".ant"))) return false;
    QString folder = listedFolder;
    if (lower.endsWith(QLatin1String(".asa"))) {
        // An alias: the entry shows the stored image its first line names, found in that
        // image's own subfolder. A target that is no stored image name, or that would lead
        // outside the store folder, is skipped like a missing one.
        const QString target = ReadAlias(listedFolder + name);
        const std::optional<StoredImageName> stored = StoredImageName::FromFileName(target);
        if (!stored || !IsSafeFileName(stored->reqId().text(), kReferenceReserved)) return false;
        const std::optional<QString> relative = PatternPath(*stored, pattern);
        if (!relative) return false;
        folder = SubfolderOf(storeFolder, *relative);
        if (folder.isEmpty()) return false;
        const QString found = FindFileNoCase(folder, target);
        if (found.isEmpty() || !IsPathInsideRoot(storeFolder, folder + found)) return false;
        // The entry takes the name as found on disk in the target's folder but keeps the time
        // listed for the alias.
        name = found;
    }
    entries.append(MakeImageListRecord(name, time, folder));
    return true;
}

QString RequestImageList::BuildImageList(QList<TImageListRecord>& entries, const QString& reference) {
    entries.clear();
    refusal_.clear();
    // Without search paths nothing is listed and no refusal is recorded.
    if (paths_.IsEmpty()) return {};
    // Every reference, whichever way it came in, meets this one check before a path or a
    // listing mask is built from it.
    if (const QString why = UnsafeFileNameReason(reference, kReferenceReserved); !why.isEmpty()) {
        refusal_ = QStringLiteral("reference refused: ") + why;
        return {};
    }
    const QString firstFolder = SearchPaths::FolderOf(paths_.Paths().first());
    // currentFolder_ starts as the first path's folder and keeps it unless a path's listing
    // matches.
    if (currentFolder_ != firstFolder) currentFolder_ = firstFolder;

    Listing listing;
    QString storeFolder, pattern;
    bool found = false;
    for (const QString& path : paths_.Paths()) {
        storeFolder = SearchPaths::FolderOf(path);
        pattern = SearchPaths::PatternOf(path);
        listing = ListReference(storeFolder, pattern, reference);
        // Only names of this reference count: 1234567 is not a listing of 12345678's pages.
        bool any = false;
        for (const auto& [name, time] : ListedEntries(listing.text))
            if (NameBelongsToReference(name, reference)) any = true;
        // The first matching path wins, and its storeFolder and pattern stay set for AddEntry.
        if (any) {
            currentFolder_ = storeFolder;
            found = true;
            break;
        }
    }

    if (!found) {
        if (alternate_.isEmpty()) return {};
        currentFolder_ = firstFolder;
        // After a failed search, storeFolder and pattern still hold the last path's values, so
        // they are reset to the first folder and no pattern.
        pattern.clear();
        storeFolder = firstFolder;
        const QString name = FindFileNoCase(firstFolder, alternate_);
        if (name.isEmpty()) return {};
        listing = {firstFolder, ListFiles(firstFolder + name, 0, kFieldName | kFieldWriteTime)};
    }
    if (ListedCount(listing.text) == 0) return {};

    for (const auto& [name, time] : ListedEntries(listing.text)) {
        // The alternate listing is not filtered by the reference, since its name does not belong
        // to it.
        if (found && !NameBelongsToReference(name, reference)) continue;
        // A skipped entry does not stop the loop. If every entry is skipped, the answer is empty
        // even though currentFolder_ has been set.
        AddEntry(entries, listing.folder, storeFolder, pattern, name, time);
    }
    return entries.isEmpty() ? QString() : currentFolder_;
}

} // namespace pv
