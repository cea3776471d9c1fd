/*
 * Writes single batch pages as new TIFF files through the imaging library, optionally with a
 * ".scn" sidecar, and gives problem pages unique time stamps. Each image is written to a partial
 * name and then moved into place, and on any failure the partial file is removed. Both sidecar
 * writers put the sidecar down before the image and delete it if the image fails. WriteProblemPage
 * moves the stamp forward one millisecond per attempt until a free pair of names is found or the
 * tries run out.
 */
#include "PageFiles.h"

#include "AtomicFile.h"
#include "FileManip.h"
#include "ImagingLibrary.h"
#include "SafeName.h"
#include "SidecarFiles.h"

#include <QFile>
#include <QFileInfo>

namespace pv {

namespace {

// Tries this many milliseconds after the first before a problem page gives up.
constexpr int kProblemStampTries = 1000;

// For example, "/a/b/p.tif" gives "/a/b/", so MoveFileTo gets the folder and the bare name
// separately.
QString FolderOf(const QString& path) {
    return QFileInfo(path).path() + QLatin1Char('/');
}

} // namespace

QString ImagingErrorText(std::int32_t code) {
    // A negative code prints as its unsigned 32-bit value, so -1 shows as 4294967295.
    return QString::asprintf("pvScanLib error %u", static_cast<unsigned>(code));
}

QString WriteNewTiffPage(ImagingLibrary& imaging, const QString& source, int page, int rotation,
                         const PageCrop& crop, const QString& path) {
    const QString partial = PartialFileName(path);
    const std::int32_t code =
        imaging.WriteTiffPage(source, partial, page, rotation, crop.left, crop.top, crop.right, crop.bottom);
    if (code != 0) {
        QFile::remove(partial);
        return ImagingErrorText(code);
    }
    const QString moved = MoveFileTo(FolderOf(partial), QFileInfo(partial).fileName(), FolderOf(path),
                                     QFileInfo(path).fileName());
    // MoveFileTo returns "OK" on success; any other text is the reason, reported with the target
    // path.
    if (moved != QLatin1String("OK")) {
        QFile::remove(partial);
        return QStringLiteral("%1: %2").arg(path, moved);
    }
    return {};
}

QString WriteNewPageWithSidecar(ImagingLibrary& imaging, const QString& source, int page, int rotation,
                                const PageCrop& crop, const QString& path, const QString& sidecarText) {
    if (!sidecarText.isEmpty()) {
        const AtomicWriteResult sidecar = WriteNewSidecarFile(path, sidecarText);
        if (!sidecar.ok) return sidecar.error;
    }
    const QString error = WriteNewTiffPage(imaging, source, page, rotation, crop, path);
    // The sidecar is removed only when this call wrote it.
    if (!error.isEmpty() && !sidecarText.isEmpty()) QFile::remove(SidecarName(path));
    return error;
}

QString ProblemStamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

ProblemPageWrite WriteProblemPage(ImagingLibrary& imaging, const QString& problemsDirectory,
                                  const QString& source, int page, const QString& sidecarText,
                                  const std::function<QDateTime()>& clock) {
    const QString folder = problemsDirectory.endsWith(QLatin1Char('/'))
                               ? problemsDirectory
                               : problemsDirectory + QLatin1Char('/');
    QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    for (int attempt = 0; attempt < kProblemStampTries; ++attempt, when = when.addMSecs(1)) {
        const QString stamp = ProblemStamp(when);
        const QString image = stamp + QStringLiteral(".tif");
        const QString sidecar = stamp + QStringLiteral(".scn");
        // Either name already being taken skips the stamp, so the image and its sidecar always
        // share one stamp.
        if (FileExistsNoCase(folder, image) || FileExistsNoCase(folder, sidecar)) continue;
        const AtomicWriteResult written = WriteNewSidecarFile(folder + image, sidecarText);
        if (!written.ok) {
            // If the sidecar exists now, another writer took this stamp after the check, so the
            // next millisecond is tried.
            if (FileExistsNoCase(folder, sidecar)) continue; // taken meanwhile
            return {QString(), written.error};
        }
        const QString error = WriteNewTiffPage(imaging, source, page, 0, PageCrop{}, folder + image);
        if (error.isEmpty()) return {stamp, QString()};
        // This keeps a failed image from leaving an orphan sidecar. If the image exists now,
        // another writer claimed the stamp.
        QFile::remove(folder + sidecar);
        if (FileExistsNoCase(folder, image)) continue; // taken meanwhile
        return {QString(), error};
    }
    return {QString(),
            QStringLiteral("no free problem stamp in %1 after %2").arg(folder).arg(kProblemStampTries)};
}

} // namespace pv
