#pragma once
// The work files of the Scan Directory, named once for the scan, the decoding and the
// problem view. Found without regard to case (FindFileNoCase), as every file name is.
#include <QString>

namespace pv {

// The batch as the scanner writes it, page by page; it replaces the batch when complete.
inline const QString kScanWorkFile = QStringLiteral("tkim.tif");
// The last complete batch, which decoding reads and never changes.
inline const QString kBatchFile = QStringLiteral("tkimageset.tif");
// The last monochrome conversion of a colour page, kept for inspection; only decoding writes it.
inline const QString kMonochromeFile = QStringLiteral("tkimagemono.tif");

} // namespace pv
