/*
 * Picks the setup file the editor opens and the lines it starts from. ChooseSetupFile tries a
 * chain in order: the command-line argument or the configuration directory's file, then a copy of
 * the program directory's file, then the database copy fetched by the caller's callback. It stops
 * at the first step that gives a file. The copy and the fetch both write into the configuration
 * directory, which EnsureConfigurationDirectory creates. LoadStartupLines then reads the chosen
 * path and merges it into the editor's skeleton.
 */
#include "SetupStartup.h"

#include "AtomicFile.h"
#include "SafeName.h"
#include "SetupFile.h"
#include "SetupTemplate.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace pv {

QString EnsureConfigurationDirectory(const QString& configurationDirectory) {
    // An existing folder is accepted without calling mkpath, and mkpath also creates missing
    // parent folders; the empty string is the success value.
    if (QFileInfo(configurationDirectory).isDir() || QDir().mkpath(configurationDirectory)) return {};
    return QStringLiteral("The configuration directory %1 cannot be created. Create it, or name another "
                          "folder in the environment variable PAGEVANE_CONFIG_DIR.")
        .arg(configurationDirectory);
}

namespace {

// Keeps the on-disk spelling of an existing setup file; otherwise builds the standard name there,
// which need not exist yet.
QString SetupFileIn(const QString& folder) {
    const QString name = FindFileNoCase(folder, QString::fromLatin1(kSetupFileName));
    return QDir(folder).filePath(name.isEmpty() ? QString::fromLatin1(kSetupFileName) : name);
}

} // namespace

StartupFile ChooseSetupFile(const QString& argument, const QString& configurationDirectory,
                            const QString& programDirectory, const FetchSetupCopy& fetchCopy) {
    StartupFile chosen;
    chosen.path = argument.isEmpty() ? SetupFileIn(configurationDirectory) : argument;
    // An existing file is returned as is, with no flags and no notes.
    if (QFileInfo::exists(chosen.path)) return chosen;

    const QString programName = FindFileNoCase(programDirectory, QString::fromLatin1(kSetupFileName));
    if (!programName.isEmpty()) {
        const QString source = QDir(programDirectory).filePath(programName);
        const QString copy = SetupFileIn(configurationDirectory);
        // An existing copy counts as success (0) and is never overwritten; any other result is
        // read as an errno value for strerror.
        const int error = QFileInfo::exists(copy) ? 0 : CopyFileNoReplace(source, copy);
        if (error == 0) {
            chosen.path = copy;
            chosen.copiedFromProgramDirectory = true;
        } else {
            chosen.notes << QStringLiteral("%1 could not be copied to %2: %3")
                                .arg(source, copy, QString::fromLocal8Bit(std::strerror(error)));
            // The program directory's own file is edited in place, so a save goes there rather
            // than to the configuration directory.
            chosen.path = source;
        }
        return chosen;
    }

    // Reached only when the program directory has no setup file; a null callback skips the fetch.
    // A fetch that fails with an empty error adds no note and keeps the first path.
    if (fetchCopy) {
        const QString target = SetupFileIn(configurationDirectory);
        QString error;
        if (fetchCopy(target, &error)) {
            chosen.path = target;
            chosen.fetchedFromDatabase = true;
        } else if (!error.isEmpty()) {
            chosen.notes << error;
        }
    }
    return chosen;
}

StartupLines LoadStartupLines(const QString& path, const QString& configurationDirectory) {
    StartupLines start;
    const auto lines = ReadSetupLines(path);
    // An unreadable file (no result) and a file with no lines both fall back to the default
    // template.
    if (lines && !lines->isEmpty()) {
        start.lines = MergeIntoSkeleton(*lines);
    } else {
        start.lines = MergeIntoSkeleton(DefaultSetupLines(configurationDirectory));
        start.fromDefaultTemplate = true;
    }
    return start;
}

} // namespace pv
