/*
 * Tests each working directory by writing, then deleting, a small check file, and reports the last
 * failure found.
 */
#include "DirectoriesWritable.h"

#include "SetupInformation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pv {

namespace {

// Empty when the directory passed; else the failure text for it.
QString CheckOneDirectory(const QString& directory) {
    const QString path = QDir(directory).filePath(kWritableCheckFile);
    // Any leftover check file is removed first; a failure to remove it is ignored because the open
    // below truncates anyway.
    QFile::remove(path);
    {
        // The inner scope closes the file before the delete at the end is attempted.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return directory + QLatin1Char(':') + file.errorString();
        const QByteArray line = (kWritableCheckLine + QStringLiteral("\r\n")).toUtf8();
        if (file.write(line) != line.size() || !file.flush()) {
            const QString why = file.errorString();
            file.close();
            // After a short write or failed flush, the partial file is removed before the error is
            // returned.
            QFile::remove(path);
            return directory + QLatin1Char(':') + why;
        }
    }
    if (!QFile::remove(path)) return directory + QStringLiteral(": no delete permissions for this user.");
    return {};
}

} // namespace

QString CheckDirectoriesWritable(const QStringList& directories) {
    QString result;
    for (const QString& directory : directories) {
        if (directory.isEmpty() || directory == QLatin1String(kDriveDisabled) ||
            !QFileInfo(directory).isDir())
            continue;
        // The loop does not stop at a failure, and each later failure overwrites the earlier one,
        // so only the last failing directory is reported.
        if (const QString failure = CheckOneDirectory(directory); !failure.isEmpty()) result = failure;
    }
    return result;
}

} // namespace pv
