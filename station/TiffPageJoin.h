#pragma once
// Joins pages of TIFF images held in memory (as the imaging library converts them, one page
// a call, or pages of an intake file taken as they are) into one multi-page TIFF file. The
// pages' compressed strips are copied as they are, not decoded again. The file is written
// under a temporary name beside `path`, flushed and renamed over `path`, so a reader never
// sees half a batch.
#include <QByteArray>
#include <QString>

#include <vector>

namespace pv {

// One page to join: page `page` (the first is 0) of the TIFF image `file`, which must outlive
// the call.
struct JoinedPage {
    const QByteArray* file = nullptr;
    int page = 0;
};

// True when the file is in place; otherwise nothing was changed and `error` says why.
bool WriteJoinedTiff(const QString& path, const std::vector<JoinedPage>& pages, QString* error);
// The same for single-page images (the first page of each).
bool WriteJoinedTiff(const QString& path, const std::vector<QByteArray>& pages, QString* error);

// Whether page `page` of the TIFF image `file` is already what the imaging library's
// conversion to 1 bit would write: one black-and-white sample per pixel in Group 4 strips,
// white as 0 (photometric min-is-white), bits in their usual order, not turned (orientation
// top-left), with no resolution or one in dots per inch, within the page size limits of
// every page reader, and whose strips all decode without error or warning. Such a page
// decodes to the same pixels copied as it is as it does converted, so it need not be
// converted; any other page is converted.
bool PageNeedsNoConversion(const QByteArray& file, int page);

} // namespace pv
