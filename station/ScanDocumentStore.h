#pragma once
// A scan opens the document definition store first (decoding tells document types by it).
// The station keeps one store for the process, used on its main thread only.
#include <QString>

#include <functional>

namespace pv {

class DocumentStore;
class TImageDataModule;

// The station's document definition store; its log lines go to the sink of the last
// EnsureDocumentStoreForScan.
DocumentStore& StationDocumentStore();

// Opens the store when it is not open yet (EnsureDocumentStore). False when the database
// could not be read: the scan goes on, with the last good local copy when there is one;
// the reason is logged.
bool EnsureDocumentStoreForScan(TImageDataModule& module, const std::function<void(const QString&)>& log);

} // namespace pv
