#pragma once
// The small text files that travel beside the images in the Decoded and Problems
// Directories: the ".scn" sidecar (the scan record of one image) and the ".asa"
// alias file (one line naming the image that another request number links to).
// Both are picked up by the storage cycle of this or another program, so they are
// written under a temporary name and renamed when complete.

#include "AtomicFile.h"

#include <QByteArray>
#include <QString>

namespace pv {

// The image file name with its extension replaced by ".scn" (appended when the
// name has none); a folder in front is kept.
QString SidecarName(const QString& imageFile);

// Writes `text` as the sidecar of `imageFile` (SidecarName), replacing an older one.
AtomicWriteResult WriteSidecarFile(const QString& imageFile, const QString& text);

// Writes the sidecar of a new image before the image itself: under a temporary name, flushed,
// then renamed without replacing a file (WriteFileNoReplace). Fails when the sidecar exists.
AtomicWriteResult WriteNewSidecarFile(const QString& imageFile, const QString& text);

// The name (without folder) of the alias file that links `alias` to `imageFile`:
// the alias, "-" and the page suffix of the image's request part when it has one,
// "~", the image's document part and ".asa". Empty, with `error` set, when the image
// name has no request or document part, or when the alias or the image name would not
// make a safe file name (the alias must not contain "~", the separator of the name).
QString AliasFileName(const QString& alias, const QString& imageFile, QString* error = nullptr);

// Writes the alias file for `alias` into `decodedDirectory` (trailing "/" optional);
// its single line is the image name without folder. Nothing is written when
// AliasFileName refuses the names.
AtomicWriteResult WriteAliasFile(const QString& alias, const QString& imageFile,
                                 const QString& decodedDirectory);

// The same file under a name built by the caller (`aliasName` without folder or extension,
// such as a stamped image name of its own), written as a new file: under a temporary name,
// flushed and renamed without replacing a file. Refused when the name is not a safe file name.
AtomicWriteResult WriteAliasFileNamed(const QString& aliasName, const QString& imageFile,
                                      const QString& decodedDirectory);
// The image an alias file's text names, as the storage cycle reads it: the first line with
// the blanks around it dropped, without any folder in front.
QString AliasTarget(const QByteArray& text);

} // namespace pv
