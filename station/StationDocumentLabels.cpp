#include "StationDocumentLabels.h"

namespace pv {

DocumentFileCodeLookup StationDocumentFileCodes(const std::function<void(const QString&)>& log) {
    // The document definition store is not part of this program yet: without it every
    // barcode is read as a request barcode.
    if (log) log(QStringLiteral("No document definition store: document barcodes are not looked up."));
    return {};
}

} // namespace pv
