#pragma once
// Writing the pages of a batch as the files the storage and the problem view pick up. Each
// file is written under a temporary name no image or sidecar mask matches (PartialFileName),
// flushed, and moved to its name without replacing a file there (MoveFileTo); a page's
// ".scn" sidecar goes in before its image and out again when the image fails.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace pv {

class ImagingLibrary;

// A crop rectangle in source pixels from the top left corner, [left, right) x [top, bottom);
// all four 0 is no crop.
struct PageCrop {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The text an error code of the imaging library's page writer is reported with.
QString ImagingErrorText(std::int32_t code);

// Writes page `page` (from 0) of `source` as a new one-page 1-bit Group 4 TIFF at `path`,
// cropped, then turned `rotation` degrees clockwise. An empty text on success, else why not;
// on failure nothing is left.
QString WriteNewTiffPage(ImagingLibrary& imaging, const QString& source, int page, int rotation,
                         const PageCrop& crop, const QString& path);

// The same with the sidecar `sidecarText` written first beside the image (skipped when
// `sidecarText` is empty); the sidecar is removed again when the image fails.
QString WriteNewPageWithSidecar(ImagingLibrary& imaging, const QString& source, int page, int rotation,
                                const PageCrop& crop, const QString& path, const QString& sidecarText);

struct ProblemPageWrite {
    QString stamp; // the name of the image and its sidecar without extension; empty on failure
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The stamp of a problem page written at `when`: local time "yyyyMMddhhmmsszzz".
QString ProblemStamp(const QDateTime& when);

// Writes page `page` of `source` uncropped and unturned into the Problems Directory as stamp +
// ".tif", with `sidecarText` as stamp + ".scn" before it. The stamp is the time of `clock`;
// when an image or sidecar of that stamp exists (a page of the same millisecond, or of another
// station on a shared folder), the next millisecond is taken, so that no problem page
// replaces another and image and sidecar always share their stamp.
ProblemPageWrite WriteProblemPage(ImagingLibrary& imaging, const QString& problemsDirectory,
                                  const QString& source, int page, const QString& sidecarText,
                                  const std::function<QDateTime()>& clock = {});

} // namespace pv
