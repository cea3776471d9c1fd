#pragma once
// The start-up test that the station can write and delete files in its working
// directories: the Scan, Problems, Decoded, Fax/Scan-to and Fax list directories.

#include <QString>
#include <QStringList>

namespace pv {

inline const QString kWritableCheckFile = QStringLiteral("check.writable.txt");
inline const QString kWritableCheckLine =
    QStringLiteral("Pagevane NG - TEST FILE.  This file is used to determine if the folder is writable.");

// Tests each directory in order; values that are empty, "Drive Disabled" or not an
// existing directory are passed over. In each, "check.writable.txt" is removed if
// present, written with one line and removed again. The result names the last
// directory that failed: the directory + ": no delete permissions for this user." when
// the file stays, or the directory + ":" + the error text when it cannot be written.
// Empty when all passed.
QString CheckDirectoriesWritable(const QStringList& directories);

} // namespace pv
