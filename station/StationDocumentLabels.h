#pragma once
// The station's label lookups for decoding: the file code of the document definition a
// document barcode's label names, from the station's document definition store.
#include "DecodeImages.h"

#include <functional>

namespace pv {

// The lookup decoding uses. `log` receives what the store reports when it is opened.
DocumentFileCodeLookup StationDocumentFileCodes(const std::function<void(const QString&)>& log);

} // namespace pv
