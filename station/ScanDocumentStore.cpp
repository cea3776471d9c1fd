/*
 * Keeps one document store for the whole process whose log callback forwards to a replaceable
 * sink, so each EnsureDocumentStoreForScan call sends the store's lines to its own log.
 */
#include "ScanDocumentStore.h"

#include "DocumentStore.h"

namespace pv {

namespace {

std::function<void(const QString&)>& Sink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

} // namespace

DocumentStore& StationDocumentStore() {
    static DocumentStore store(UserDataDirectory(), [](const QString& line) {
        // The sink is read at each line rather than captured, so a later call's log replaces an
        // earlier one, and an empty sink drops the line.
        if (Sink()) Sink()(line);
    });
    return store;
}

bool EnsureDocumentStoreForScan(TImageDataModule& module, const std::function<void(const QString&)>& log) {
    Sink() = log;
    const Result result = StationDocumentStore().EnsureDocumentStore(module);
    if (!result && log) log(QStringLiteral("Document definitions: ") + result.Text());
    return static_cast<bool>(result);
}

} // namespace pv
