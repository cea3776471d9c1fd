#pragma once
// Joins single-page TIFF images held in memory (as the imaging library converts them, one
// page a call) into one multi-page TIFF file. The pages' compressed strips are copied as
// they are, not decoded again. The file is written under a temporary name beside `path`,
// flushed and renamed over `path`, so a reader never sees half a batch.
#include <QByteArray>
#include <QString>

#include <vector>

namespace pv {

// True when the file is in place; otherwise nothing was changed and `error` says why.
bool WriteJoinedTiff(const QString& path, const std::vector<QByteArray>& pages, QString* error);

} // namespace pv
