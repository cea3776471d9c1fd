/*
 * Wraps the move, atomic write and atomic copy routines so that their outcomes come back as
 * Results. The move's text answer is parsed: "OK" is success; otherwise the reason after "ERROR -
 * " picks a result code, and the message names both cleaned paths.
 */
#include "FileResults.h"

#include "FileManip.h"

#include <QDir>
#include <QFileInfo>

namespace pv {

Result MoveFileResult(const QString& sourceFolder, const QString& sourceName,
                      const QString& destinationFolder, const QString& destinationName) {
    const QString answer = MoveFileTo(sourceFolder, sourceName, destinationFolder, destinationName);
    if (answer == QLatin1String("OK")) return Result::Ok();
    const QString prefix = QStringLiteral("ERROR - ");
    const QString why = answer.startsWith(prefix) ? answer.mid(prefix.size()) : answer;
    // Any reason not matched below, such as "system error 5", stays a file error.
    ResultCode code = kResultFileError;
    if (why == QLatin1String("no source file"))
        code = kResultNotFound;
    else if (why == QLatin1String("destination exists"))
        code = kResultExists;
    else if (why.startsWith(QLatin1String("unsafe file name")))
        code = kResultUnsafeName;
    else if (why == QLatin1String("no source filename"))
        code = kResultBadInput;
    // The destination name defaults to the source name, as MoveFileTo does.
    const QString target = destinationName.isEmpty() ? sourceName : destinationName;
    return Result::Failure(code,
                           QStringLiteral("moving %1 to %2: %3")
                               .arg(QDir::cleanPath(sourceFolder + QLatin1Char('/') + sourceName),
                                    QDir::cleanPath(destinationFolder + QLatin1Char('/') + target), why));
}

Result ToResult(const AtomicWriteResult& written) {
    return written.ok ? Result::Ok() : Result::Failure(kResultFileError, written.error);
}

Result WriteFileResult(const QString& path, const QByteArray& content) {
    return ToResult(WriteFileAtomic(path, content));
}

Result CopyFileResult(const QString& source, const QString& destination) {
    // A source that is not a regular file, a folder included, is reported as not found before
    // copying, since ToResult turns every CopyFileAtomic failure into a plain file error.
    if (!QFileInfo(source).isFile())
        return Result::Failure(kResultNotFound, QStringLiteral("cannot copy %1: no such file").arg(source));
    return ToResult(CopyFileAtomic(source, destination));
}

} // namespace pv
