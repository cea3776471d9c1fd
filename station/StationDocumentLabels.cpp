/*
 * Opens the station's document definition store and turns it into a lookup from label to file
 * code. The returned lambda captures the shared store, so the store stays alive for as long as
 * decoding holds the lookup; with no open store an empty lookup is returned.
 */
#include "StationDocumentLabels.h"

#include "DocumentStore.h"

#include <exception>
#include <memory>

namespace pv {

DocumentFileCodeLookup StationDocumentFileCodes(TImageDataModule& module,
                                                const std::function<void(const QString&)>& log) {
    // Shared ownership lets the lambda keep the store after this function returns.
    auto store = std::make_shared<DocumentStore>(UserDataDirectory(), log);
    try {
        const Result opened = store->EnsureDocumentStore(module);
        if (!opened && log) log(opened.Text());
    } catch (const std::exception& e) {
        if (log)
            log(QStringLiteral("The document definition store cannot be opened: ") +
                QString::fromLocal8Bit(e.what()));
    }
    // IsOpen decides, not the result: an attempt that logged an error may still leave a store
    // open, and then the lookup is returned.
    if (!store->IsOpen()) {
        if (log)
            log(QStringLiteral(
                "No document definition store: document barcodes are read as request barcodes."));
        return {};
    }
    return [store](const QString& label) { return store->DocumentFileCode(label); };
}

} // namespace pv
