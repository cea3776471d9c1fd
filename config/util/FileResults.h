#pragma once
// The file steps of the periodic work as Results (Result.h): moving a file without
// replacing one, and writing or copying a file atomically. The routines they wrap keep
// their own results for the code that already uses them.

#include "AtomicFile.h"
#include "Result.h"

#include <QByteArray>
#include <QString>

namespace pv {

// MoveFileTo with its answer as a Result: kResultNotFound, kResultExists,
// kResultUnsafeName, kResultBadInput (no source name) or kResultFileError, with the text
// after "ERROR - " and the file's path.
Result MoveFileResult(const QString& sourceFolder, const QString& sourceName,
                      const QString& destinationFolder, const QString& destinationName = {});

// WriteFileAtomic / CopyFileAtomic as Results (kResultFileError; a missing source of a
// copy is kResultNotFound).
Result WriteFileResult(const QString& path, const QByteArray& content);
Result CopyFileResult(const QString& source, const QString& destination);

// An AtomicWriteResult as a Result.
Result ToResult(const AtomicWriteResult& written);

} // namespace pv
