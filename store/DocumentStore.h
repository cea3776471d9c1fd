#pragma once
// The station's document definition store: at most one open TDocumentDetectionStream, built
// from the database table DocumentDetection into the local copy "ngDocumentDetection.ddtbl"
// in the user data directory, so that pages are named also while the database cannot be
// reached.
//
// The local copy is only ever replaced whole: a rebuild writes the table under a temporary
// name beside it, flushes it and renames it over the old file, and only when the table held
// at least one usable definition (a barcode label and a file code). When the database fails,
// the last good copy is loaded into memory and used until the next EnsureDocumentStore
// reaches the database again.
//
// Not thread-safe: the owner (the station's main thread) is its only user.

#include "DocumentDetectionStream.h"
#include "Result.h"
#include "StationFolders.h"

#include <QString>

#include <memory>

namespace pv {

class TImageDataModule;

// The name of the local copy inside the user data directory.
inline const QString kDocumentStoreFileName = QStringLiteral("ngDocumentDetection.ddtbl");

class DocumentStore {
public:
    // `userDataDirectory` (with its trailing "/") holds the local copy and is created when
    // missing; `log` receives the store's event log lines (unset: they go nowhere).
    explicit DocumentStore(QString userDataDirectory = UserDataDirectory(), DocumentStoreLog log = {});
    ~DocumentStore();
    DocumentStore(const DocumentStore&) = delete;
    DocumentStore& operator=(const DocumentStore&) = delete;

    // Closes the open store, copies the table (DocumentTypesQuery; no rows when the table is
    // missing) into a new file, and replaces the local copy with it when it holds a usable
    // definition (else the local copy stays as it was). Then opens the local copy writable
    // (empty when there was none) and loads it into memory; it stays open on its file.
    // Leftovers of a rebuild that crashed are removed first.
    //
    // When the database fails: the last good local copy is opened, loaded into memory and
    // released (UsesLocalCopy() is then true), or, without one, no store is open. The result
    // is then a failure with the database's text; also when the file could not be written.
    Result RebuildDocumentStore(TImageDataModule& module);

    // The call to make before every use: does nothing while a store read from the database is
    // open; otherwise (no store, or only the local copy after a failure) rebuilds and releases
    // the new store, so it lives in memory only. The result is that of the rebuild (Ok
    // without one).
    Result EnsureDocumentStore(TImageDataModule& module);

    // The store afresh from the table, also when the table no longer holds a usable
    // definition: the local copy is replaced whatever the table holds. When the database
    // fails the local copy is kept and used, as by RebuildDocumentStore.
    Result ResetDocumentStore(TImageDataModule& module);

    // Closes and frees the open store (the next EnsureDocumentStore builds it again).
    void CloseDocumentStore();

    // The open store, or nullptr.
    TDocumentDetectionStream* Store() { return store_.get(); }
    const TDocumentDetectionStream* Store() const { return store_.get(); }
    bool IsOpen() const { return store_ != nullptr; }
    // True while the open store is the local copy, loaded because the database failed.
    bool UsesLocalCopy() const { return store_ && usesLocalCopy_; }

    // "Description (id)", with " [Landscape]" when the definition's ViewOrientation is 2, for
    // the definition whose CodeLabel is `label` (any letter case); empty when no store is
    // open, the label is unknown or its Description is empty.
    QString DocumentCaption(const QString& label) const;
    // The FileCode of the definition whose CodeLabel is `label`, or empty.
    QString DocumentFileCode(const QString& label) const;

    // The local copy's path.
    QString FilePath() const { return folder_ + kDocumentStoreFileName; }

private:
    enum class Copy { Replaced, Kept, DatabaseFailed, FileFailed };
    struct CopyOutcome {
        Copy copy;
        Result result;
    };

    Result Rebuild(TImageDataModule& module, bool replaceWhenUnusable);
    CopyOutcome CopyTable(TImageDataModule& module, bool replaceWhenUnusable);
    void RemoveLeftovers();
    Result OpenLocalCopy(const Result& databaseFailure);
    Result OpenStoreFile();
    void Log(const QString& text) const;

    QString folder_;
    DocumentStoreLog log_;
    std::unique_ptr<TDocumentDetectionStream> store_;
    bool usesLocalCopy_ = false;
};

// The text before its last "-" (the whole text without one): a label without its page suffix.
QString LabelBase(const QString& text);

} // namespace pv
