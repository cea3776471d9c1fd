#pragma once
// The viewer's settings file ("vistrel.inf" in the configuration directory): one setting a
// line, key "=" value, CR LF. It holds the search paths and the four DDE client fields;
// other lines are kept as they are when the file is written again.

#include "AtomicFile.h"
#include "RequestImageList.h"

#include <QString>
#include <QStringList>

namespace pv {

inline const QString kDefaultSubdirectoryPattern = QStringLiteral("****....");
inline const QString kDefaultSettingsFileName = QStringLiteral("vistrel.inf");

// The two fields of the "Search Paths" page that new paths are formed from.
struct SearchPathFields {
    QString folder;
    QString pattern = kDefaultSubdirectoryPattern;
};

// The DDE client link's fields ("DDE Server App", "DDE Service", "Link Topic", "Link Item").
struct DdeClientFields {
    QString app, service, topic, item;
};

// Forms a search path from a folder and a pattern (the pattern field's text when empty;
// the field itself becomes "****...." when empty) and adds it. True when it was new.
bool AddPath(SearchPaths& paths, SearchPathFields& fields, const QString& folder, const QString& pattern);

// The key of a settings line: the text before "=", lower case, without blanks.
QString SettingsKey(const QString& line);

class ViewerSettingsFile {
public:
    explicit ViewerSettingsFile(QString path) : path_(std::move(path)) {}
    const QString& Path() const { return path_; }

    // Reads the file (missing or unreadable: no lines) into the paths and the fields: the
    // source directories first, then the alternate sources in file order, as SaveSettings
    // writes them.
    void LoadSettings(SearchPaths& paths, SearchPathFields& fields) const;

    // Writes the search paths and the DDE client fields, keeping every other line.
    AtomicWriteResult SaveSettings(const SearchPaths& paths, const DdeClientFields& dde) const;

    // The file's lines without their line ends.
    QStringList ReadLines() const;

private:
    QString path_;
};

// The settings file named by the first command-line argument (default "vistrel.inf") in
// the configuration directory; empty with the reason when the name is not a plain file name.
QString SettingsFilePath(const QString& argument, QString* reason = nullptr);

} // namespace pv
