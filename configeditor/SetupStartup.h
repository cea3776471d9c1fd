#pragma once
// The editor's start-up: which setup file it edits and the lines it begins with.

#include <QString>
#include <QStringList>

#include <functional>

namespace pv {

// Makes sure the configuration directory exists; empty on success, else a message that
// names the folder and PAGEVANE_CONFIG_DIR.
QString EnsureConfigurationDirectory(const QString& configurationDirectory);

struct StartupFile {
    QString path; // the file to edit
    bool copiedFromProgramDirectory = false;
    bool fetchedFromDatabase = false;
    QStringList notes; // what went wrong on the way (a copy that failed, the database)
};

// Writes the database copy of the setup to `path`; false and `error` when there is none.
using FetchSetupCopy = std::function<bool(const QString& path, QString* error)>;

// The file to edit: `argument` (the command line's first), else the setup file of the
// configuration directory (found without regard to case). When it does not exist, the
// program directory's "pagevane.inf" is copied into the configuration directory (never over
// a file) and that copy is edited; when the copy fails the program directory's file is. When
// there is still none, the database copy is fetched into the configuration directory.
StartupFile ChooseSetupFile(const QString& argument, const QString& configurationDirectory,
                            const QString& programDirectory, const FetchSetupCopy& fetchCopy);

struct StartupLines {
    QStringList lines; // merged into the editor's skeleton
    bool fromDefaultTemplate = false;
};

// The lines of `path` merged into the skeleton; the default template when it cannot be read
// or is empty.
StartupLines LoadStartupLines(const QString& path, const QString& configurationDirectory);

} // namespace pv
