/*
 * Reads and writes name=value state files and tests for the service-disabling marker file. Lookups
 * go through StateFilePath, so a file whose name differs only in case is reused rather than
 * duplicated. WriteSessionValue reads every line with ReadLines, changes or adds one entry and
 * writes the whole file back atomically with CRLF line ends.
 */
#include "StateFiles.h"

#include "SafeName.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace pv {

namespace {

// A file that is missing or cannot be opened reads as no lines, so writing the first setting
// creates the file; CRLF and bare LF endings read alike.
QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // "a\r\n" splits into "a" and "", and the empty last item is dropped.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // the line end of the last line
    return lines;
}

// A line with no '=' never matches. Only the text before its first '=' is compared, so the key
// itself can hold no '='.
bool HasKey(const QString& line, const QString& key) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0;
}

} // namespace

QString StateFilePath(const QString& folder, const QString& name) {
    const QString found = FindFileNoCase(folder, name);
    return QDir(folder).filePath(found.isEmpty() ? name : found);
}

QString ReadSessionValue(const QString& path, const QString& key) {
    for (const QString& line : ReadLines(path))
        if (HasKey(line, key)) return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return {};
}

AtomicWriteResult WriteSessionValue(const QString& path, const QString& key, const QString& value) {
    if (key.isEmpty() || key.contains(QLatin1Char('=')))
        return {false, QStringLiteral("invalid setting name \"%1\"").arg(key)};
    for (const QString& text : {key, value})
        if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
            return {false, QStringLiteral("the setting %1 may not contain a line break").arg(key)};

    QStringList lines = ReadLines(path);
    const QString entry = key + QLatin1Char('=') + value;
    bool replaced = false;
    // Only the first matching line is rewritten; any later duplicate of the key is kept as it is.
    for (QString& line : lines) {
        if (HasKey(line, key)) {
            line = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced) lines.append(entry);
    return WriteFileAtomic(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

AtomicWriteResult SaveCurrentAliasProfile(const QString& profile, const QString& configurationDirectory) {
    return WriteSessionValue(StateFilePath(configurationDirectory, kSessionSettingsFile),
                             kCurrentAliasProfileKey, profile);
}

QString LoadCurrentAliasProfile(const QString& configurationDirectory) {
    return ReadSessionValue(StateFilePath(configurationDirectory, kSessionSettingsFile),
                            kCurrentAliasProfileKey);
}

bool ServiceDisabledByUser(const QString& userDataDirectory) {
    // An empty directory reads as not disabled, so no search is made in an unnamed folder.
    return !userDataDirectory.isEmpty() && FileExistsNoCase(userDataDirectory, kDisableServiceFile);
}

} // namespace pv
