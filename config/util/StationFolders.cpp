#include "StationFolders.h"

#include "StringManip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pv {

namespace {
const QString kFolderName = QStringLiteral("PageVaneNG");
}

QString ProgramDirectory() {
    // Without a QCoreApplication the folder comes from /proc, as Qt does it.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QFileInfo(QStringLiteral("/proc/self/exe"))
                                                           .canonicalFilePath()
                                                           .section(QLatin1Char('/'), 0, -2);
    return WithTrailingSlash(dir);
}

QString UserDataDirectory() {
    // The generic data location honours XDG_DATA_HOME and falls back to ~/.local/share.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return WithTrailingSlash(QDir(base).filePath(kFolderName));
}

QString TempDir() {
    return WithTrailingSlash(QDir::tempPath());
}

bool EnsureFolder(const QString& folder, QString* error) {
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder)) {
        if (error) error->clear();
        return true;
    }
    if (error) *error = QStringLiteral("cannot create the folder %1").arg(folder);
    return false;
}

} // namespace pv
