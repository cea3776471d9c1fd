#pragma once
// The one validation for file names built from outside text (barcodes, typed
// request numbers, database rows, zip entries, query fields), and the one
// case-insensitive file name comparison: Linux file systems are case-sensitive,
// this system is not.

#include <QString>
#include <QStringList>

namespace pv {

// True when `name` may be used as a single file name inside a folder: not empty,
// not "." or "..", no "/" or "\\", no ".." anywhere, no control characters, and
// none of the characters in `reserved` (the separators of the name format that
// the caller builds, e.g. "~" or "|").
bool IsSafeFileName(const QString& name, const QString& reserved = {});

// The reason a name fails IsSafeFileName, or an empty text when it is safe.
QString UnsafeFileNameReason(const QString& name, const QString& reserved = {});

// File names compared without regard to case.
bool FileNameEquals(const QString& a, const QString& b);

// The entry of `folder` whose name equals `name` without regard to case, preferring
// an exact match; empty when there is none.
QString FindFileNoCase(const QString& folder, const QString& name);

// True when `folder` holds a file named `name` without regard to case.
bool FileExistsNoCase(const QString& folder, const QString& name);

} // namespace pv
