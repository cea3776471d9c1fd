#pragma once
// The stored files of one request, found by name in the image store folders: the search
// paths (a store folder and the pattern that picks a request's subfolder), the entry record
// of one listed file, the table of file kinds and the orders the list can be shown in.
// Never touches the database: files are found by their names only.

#include <QList>
#include <QString>
#include <QStringList>

namespace pv {

// One listed file. All fields are text.
struct TImageListRecord {
    QString FileName;     // name with extension, without folder
    QString BaseName;     // FileName without its extension
    QString TypeExt;      // the extension without the dot
    QString RequestPart;  // BaseName up to the first "~" (all of it without "~")
    QString DocumentPart; // BaseName after the first "~"
    QString Scanner;      // DocumentPart without its first character and its last 10
    QString Stamp;        // the last 10 characters of DocumentPart
    QString Folder;       // the folder holding the file, with a trailing "/"
    QString FileTime;     // last-write time as ListFiles gives it
    QString Caption;      // RequestPart " (" time ") " DocumentPart
    QString Ext;          // the extension with the dot
    QString ListText;     // time, a blank and Caption
};

// The record of `fileName` in `folder`, listed with the time text `fileTime`.
TImageListRecord MakeImageListRecord(const QString& fileName, const QString& fileTime, const QString& folder);

// "yyyy-MM-dd hh:mm:ss" of a ListFiles time text; the text itself when it cannot be read.
QString FormatListTime(const QString& fileTime);

// How a file is shown.
enum class FileKind { Picture = 0, Document = 1, Media = 2, External = 3 };

struct ExtensionLookup {
    FileKind kind = FileKind::Media;
    int icon = -1;
    bool known = false; // the extension is one of the table's rows
};

// The kind and icon of an extension (with or without its dot, any case, blanks around
// ignored). Office files are external while `officeOption` is on. An unknown extension
// gives kind Media, icon -1 and known = false.
ExtensionLookup LookupExtension(const QString& extension, bool officeOption = false);

// The view orders of the list.
enum ViewOrder : int {
    kOrderDateOldest = 0,
    kOrderDateNewest = 1,
    kOrderAlphabetic = 2,
    kOrderReverseAlphabetic = 3,
    kOrderFileType = 4,
    kOrderNone = 5,
};

// Orders the entries; any order outside 0..4 leaves them in listing order.
void SortEntries(QList<TImageListRecord>& entries, int order);

// The search paths: each a folder with a trailing "/" followed by a subfolder pattern such
// as "****....". Kept as written (folders are case-sensitive on Linux), without duplicates
// compared ignoring case, in the order of adding.
class SearchPaths {
public:
    // Adds the path unless it is already present (ignoring case). True when added.
    bool AddSearchPath(const QString& path);
    // Removes the path (compared ignoring case).
    void RemoveSearchPath(const QString& path);
    // The non-empty paths joined by CR LF.
    QString SearchPathsText() const;

    const QStringList& Paths() const { return paths_; }
    bool IsEmpty() const { return paths_.isEmpty(); }

    // The folder of a path (up to and including the last "/") and its pattern (the rest).
    static QString FolderOf(const QString& path);
    static QString PatternOf(const QString& path);

private:
    QStringList paths_;
};

// The characters a reference may not hold: the mask characters of a listing and the "~"
// that ends the request part of a stored image name.
inline const QString kReferenceReserved = QStringLiteral("*?[]~");

// Builds the entry list of one reference from the search paths.
class RequestImageList {
public:
    SearchPaths& Paths() { return paths_; }
    const SearchPaths& Paths() const { return paths_; }

    QString AlternateImageName() const { return alternate_; }
    void SetAlternateImageName(const QString& name) { alternate_ = name; }

    // The folder the last BuildImageList found its files in.
    QString CurrentFolder() const { return currentFolder_; }
    // Why the last reference was refused (empty when it was not).
    QString LastRefusal() const { return refusal_; }

    // Fills `entries` with the files of `reference` and answers the current folder (empty
    // when nothing was found). A reference that is not a safe name part lists nothing and
    // leaves its reason in LastRefusal().
    QString BuildImageList(QList<TImageListRecord>& entries, const QString& reference);

    // The first line of a text file without the blanks around it (a CR LF line end drops
    // with them; a carriage return inside the line stays); empty when it is missing, empty or
    // unreadable.
    static QString ReadAlias(const QString& file);

private:
    struct Listing {
        QString folder; // the folder listed, with "/"
        QString text;   // ListFiles' answer
    };
    Listing ListReference(const QString& storeFolder, const QString& pattern, const QString& reference) const;
    bool AddEntry(QList<TImageListRecord>& entries, const QString& listedFolder, const QString& storeFolder,
                  const QString& pattern, QString name, const QString& time) const;

    SearchPaths paths_;
    QString alternate_;
    QString currentFolder_;
    QString refusal_;
};

// True when `name` belongs to `reference`: it begins with the reference (ignoring case) and
// the reference is followed by "~", "-" (a document suffix), "." or nothing.
bool NameBelongsToReference(const QString& name, const QString& reference);

} // namespace pv
