#include "ScanDocumentStore.h"

namespace pv {

bool EnsureDocumentStoreForScan(TImageDataModule& module, const std::function<void(const QString&)>& log) {
    // The document definition store is not part of this program yet.
    (void)module;
    (void)log;
    return true;
}

} // namespace pv
