#pragma once
// A scan opens the document definition store first (decoding tells document types by it).
// The store lives in store/; this is the one place the scan calls it.
#include <QString>

#include <functional>

namespace pv {

class TImageDataModule;

// Opens the store when it is not open yet; false when it could not be opened (the scan
// goes on: decoding then counts document barcodes as request barcodes, and says so).
bool EnsureDocumentStoreForScan(TImageDataModule& module, const std::function<void(const QString&)>& log);

} // namespace pv
