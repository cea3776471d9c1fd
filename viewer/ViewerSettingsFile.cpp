/*
 * Reads and writes a settings file of one "key=value" line each, matching keys through SettingsKey
 * so that case and blanks are ignored. "Source Directory" and "sourcedirectory" are therefore the
 * same key. Loading gathers the path lines first and adds them only afterwards. Saving drops every
 * path line, writes the current paths, updates the four DDE lines in place or appends them, and
 * replaces the file atomically.
 */
#include "ViewerSettingsFile.h"

#include "ConfigDirectory.h"
#include "SafeName.h"
#include "StringManip.h"

#include <vector>

namespace pv {

namespace {

const QString kEquals = QStringLiteral("=");

QString WithSlash(const QString& folder) {
    // Ensures exactly one "/" is added between folder and pattern when the folder lacks one.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString SettingsValue(const QString& line) {
    return TextAfter(line, kEquals).trimmed();
}

// Replaces the line whose key is `name`'s key, or appends "name=value".
void SetValue(QStringList& lines, const QString& name, const QString& value) {
    const QString key = SettingsKey(name);
    const QString line = name + kEquals + value;
    // Lines without "=" are skipped before their key is taken. Only the first matching line is
    // replaced, and later duplicates stay as they are.
    for (QString& existing : lines)
        if (existing.contains(kEquals) && SettingsKey(existing) == key) {
            existing = line;
            return;
        }
    lines.append(line);
}

} // namespace

QString SettingsKey(const QString& line) {
    return StripChars(TextBefore(line, kEquals).toLower(), QStringLiteral(" \t"));
}

bool AddPath(SearchPaths& paths, SearchPathFields& fields, const QString& folder, const QString& pattern) {
    // Resets the caller's pattern field as a side effect, so later paths formed from the field get
    // the default too.
    if (fields.pattern.isEmpty()) fields.pattern = kDefaultSubdirectoryPattern;
    const QString used = pattern.isEmpty() ? fields.pattern : pattern;
    // Example: folder " /data " with an empty pattern and the field set to "img*" adds
    // "/data/img*".
    return paths.AddSearchPath(WithSlash(folder.trimmed()) + used.trimmed());
}

QStringList ViewerSettingsFile::ReadLines() const {
    const std::optional<QByteArray> bytes = ReadFileBytes(path_);
    // A missing, unreadable or empty file gives no lines. Splitting on LF and chopping CR accepts
    // both line-end styles. The empty last element left by a final line end is dropped, so
    // rewriting adds no blank line. For example, "a\r\nb\r\n" gives "a" and "b".
    if (!bytes || bytes->isEmpty()) return {};
    QStringList lines = QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void ViewerSettingsFile::LoadSettings(SearchPaths& paths, SearchPathFields& fields) const {
    // The paths are added once every line is read, so that a folder without a pattern of its
    // own takes the "SubDirectory" line wherever it stands. The source directories come first
    // and the alternate sources follow in file order: the order SaveSettings writes them in,
    // so that saving the settings never changes which folder is searched first.
    struct Source {
        QString folder;
        QString pattern; // empty: the "SubDirectory" pattern
    };
    std::vector<Source> sources;
    std::vector<Source> alternates;
    for (const QString& line : ReadLines()) {
        const QString key = SettingsKey(line);
        const QString value = SettingsValue(line);
        if (key == QLatin1String("sourcedirectory")) {
            sources.push_back({value, {}});
            // Left holding the value of the last "Source Directory" line in the file.
            fields.folder = value;
        } else if (key == QLatin1String("subdirectory")) {
            fields.pattern = value;
        } else if (key == QLatin1String("alternatesource")) {
            // An alternate with a pattern of its own keeps it. One without gets the "SubDirectory"
            // field when it is added below.
            const QString name = SearchPaths::PatternOf(value);
            if (!name.isEmpty())
                alternates.push_back({SearchPaths::FolderOf(value), name});
            else
                alternates.push_back({value, {}});
        }
    }
    for (const std::vector<Source>* group : {&sources, &alternates})
        for (const Source& source : *group)
            if (!source.folder.isEmpty() || !source.pattern.isEmpty())
                AddPath(paths, fields, source.folder, source.pattern);
}

AtomicWriteResult ViewerSettingsFile::SaveSettings(const SearchPaths& paths,
                                                   const DdeClientFields& dde) const {
    QStringList lines = ReadLines();
    // Every existing path line goes, duplicates included. The SetValue calls below therefore
    // append the path lines after all kept lines.
    lines.removeIf([](const QString& line) {
        const QString key = SettingsKey(line);
        return key == QLatin1String("sourcedirectory") || key == QLatin1String("subdirectory") ||
               key == QLatin1String("alternatesource");
    });
    // With no paths, neither path lines nor DDE lines are written, and any existing DDE lines stay
    // unchanged.
    if (!paths.IsEmpty()) {
        const QString first = paths.Paths().first();
        const QString firstPattern = SearchPaths::PatternOf(first);
        SetValue(lines, QStringLiteral("Source Directory"), SearchPaths::FolderOf(first));
        SetValue(lines, QStringLiteral("SubDirectory"), firstPattern);
        for (qsizetype i = 1; i < paths.Paths().size(); ++i) {
            const QString& path = paths.Paths()[i];
            // An alternate whose pattern matches the first path's is written as a bare folder.
            // Loading gives it the "SubDirectory" pattern again, so the same paths come back.
            lines.append(QStringLiteral("Alternate Source = ") +
                         (SearchPaths::PatternOf(path) != firstPattern ? path : SearchPaths::FolderOf(path)));
        }
        SetValue(lines, QStringLiteral("DDE Client App"), dde.app);
        SetValue(lines, QStringLiteral("DDE Client Service"), dde.service);
        SetValue(lines, QStringLiteral("DDE Client Topic"), dde.topic);
        SetValue(lines, QStringLiteral("DDE Client Item"), dde.item);
    }
    QByteArray content;
    for (const QString& line : lines)
        content += line.toUtf8() + "\r\n";
    return WriteFileAtomic(path_, content);
}

QString SettingsFilePath(const QString& argument, QString* reason) {
    const QString name = argument.isEmpty() ? kDefaultSettingsFileName : argument;
    // The name is checked before it is joined to the configuration directory. A rejected name
    // gives an empty path and, when asked, the reason.
    if (const QString why = UnsafeFileNameReason(name); !why.isEmpty()) {
        if (reason) *reason = QStringLiteral("settings file: ") + why;
        return {};
    }
    return ConfigurationDirectory() + name;
}

} // namespace pv
