#pragma once
// The station's label lookups for decoding: the file code of the document definition a
// document barcode's label names, from the station's document definition store.
#include "DecodeImages.h"

#include <functional>

namespace pv {

class TImageDataModule;

// Opens the document definition store (EnsureDocumentStore: from the database, or its last
// good local copy when the database fails) and gives the lookup decoding uses; the lookup
// keeps the store. Without any store every label is unknown and `log` says so.
DocumentFileCodeLookup StationDocumentFileCodes(TImageDataModule& module,
                                                const std::function<void(const QString&)>& log);

} // namespace pv
