#pragma once
// The station's words for how a scan ended.
#include "SaneBackend.h"

#include <QString>

namespace pv {

inline const QString kTwainInterfaceProblem = QStringLiteral("F10.Problem with TWAIN Interface");
inline const QString kScannerErrorPrefix = QStringLiteral("F3.Scanner Error : ");

// The log line and message of a scan that did not end with every page: F3 with the
// scanner's status and the pages kept, the empty feeder, a cancel; empty when complete.
QString ScanOutcomeMessage(const ScanResult& result);

// Pages of the TIFF file `path`; 0 when it is missing or unreadable.
int TiffFilePageCount(const QString& path);

} // namespace pv
