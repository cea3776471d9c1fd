#pragma once
// TDocumentDetectionStream: the document definition store, a file of TDocumentDefinition
// records (or memory only), with two sorted indexes over it: by id, keyed by the id as a
// 15-digit zero-padded decimal ("%.15u"), and by barcode label, without regard to letter
// case. Both indexes point to the same TDocumentDetectionPointer objects (the record's
// position and its id); the id index owns them. A key already present is not added again:
// the first record with an id or a label keeps it.
//
// Lookups read from the memory copy when it holds data, otherwise from the file.
//
// Locking: the file is held with an advisory lock (flock) while it is open. A file the store
// creates is held exclusively (nobody else reads a half-built file); an existing file is held
// shared, so that any number of stores read it but nobody writes it meanwhile. A Put that
// writes into an existing file first takes the lock exclusively, and fails when another store
// has the file open.
//
// Not thread-safe: one store belongs to the thread that uses it.

#include "DocumentDefinition.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pv {

// A store that cannot open, read or write its file. Text() is the message for the operator;
// Reason() the system's reason, for the log ("" when there is none).
class TDocumentStoreError : public std::runtime_error {
public:
    explicit TDocumentStoreError(const QString& text, const QString& reason = {})
        : std::runtime_error(text.toStdString()), text_(text), reason_(reason) {}
    const QString& Text() const { return text_; }
    const QString& Reason() const { return reason_; }

private:
    QString text_;
    QString reason_;
};

struct TDocumentDetectionPointer {
    std::int64_t position = 0; // byte offset of the record in the stream
    std::int32_t id = -1;
};

using DocumentStoreLog = std::function<void(const QString&)>;

class TDocumentDetectionStream {
public:
    // A store without a file (memory only, always cached). `log` receives what the store
    // notices in a damaged file; unset means it goes nowhere.
    explicit TDocumentDetectionStream(DocumentStoreLog log = {});
    ~TDocumentDetectionStream();
    TDocumentDetectionStream(const TDocumentDetectionStream&) = delete;
    TDocumentDetectionStream& operator=(const TDocumentDetectionStream&) = delete;

    // Opens the store on `fileName`. A read-only request for a missing file raises
    // "Document detection file <name> does not exist"; a writable request creates it. A file
    // that cannot be opened, created or locked raises "Document detection file <name> cannot
    // be created or is opened by another user". Starts with an empty memory copy, empty
    // indexes, no current record and caching off. Closes a file opened before.
    void Open(const QString& fileName, bool writable);

    // Adds a record (cut to its fields). A record whose id is present with the same content
    // changes nothing. A record whose id is present with other content replaces that record
    // where it stands (in the file and in memory), so the store keeps one record per id and
    // reads the same after a reload. A new record goes at the end of the file (when the store
    // has a file and is writable) and of the memory copy (when cached), and its keys are
    // registered. Raises TDocumentStoreError when the record cannot be written, or when the
    // store has nowhere to put it (a read-only file store that is not cached).
    void Put(const TDocumentDefinition& record);

    // Makes the id's record current and returns it; the empty record (current none) when the
    // id is not present.
    TDocumentDefinition FindById(std::int32_t id);
    // The record whose CodeLabel equals `label` without regard to case, or the empty record.
    TDocumentDefinition FindByLabel(const QString& label) const;
    // The first record in id order (current 0), or the empty record when the store is empty.
    TDocumentDefinition First();
    // The next record in id order, or the empty record (current none) after the last; with
    // no current record, the first.
    TDocumentDefinition Next();
    // The position of `id` in the id index, or -1.
    int IndexOfId(std::int32_t id) const;
    // The current position in the id index, or -1.
    int CurrentIndex() const { return current_; }
    // The number of records in the indexes.
    int Count() const { return static_cast<int>(ids_.size()); }
    bool IsEmpty() const { return ids_.empty(); }

    // On, for a store with a file: copies the whole file into memory and rebuilds both indexes
    // from it, record by record from offset 0 (a trailing partial record is ignored and
    // logged). Off: empties the memory copy and the indexes. A store without a file is always
    // cached. Raises TDocumentStoreError when the file cannot be read.
    void SetCached(bool on);
    bool Cached() const { return cached_; }

    // For a store with a file: caches it when not cached, then closes the file (freeing its
    // lock), so the store lives in memory only.
    void Release();

    // Flushes the file's content to disk (a no-op without a file). Raises TDocumentStoreError.
    void Sync();

    bool HasFile() const { return fd_ >= 0; }
    bool ReadOnly() const { return readOnly_; }
    // The file the store is open on; empty without one.
    const QString& FileName() const { return fileName_; }

    // The id index key of `id`: 15 decimal digits, zero-padded, of the id as unsigned.
    static QString IdKey(std::int32_t id);

private:
    struct IdEntry {
        QString key;
        std::unique_ptr<TDocumentDetectionPointer> pointer;
    };
    struct LabelEntry {
        QString key;
        TDocumentDetectionPointer* pointer;
    };

    void CloseFile();
    [[noreturn]] void FailFile(const QString& what, int error) const;
    std::int64_t FileSize() const;
    // The record at `position`, from memory when it holds data, else from the file.
    TDocumentDefinition ReadAt(std::int64_t position) const;
    TDocumentDefinition RecordAt(int index) const;
    void WriteAt(std::int64_t position, const QByteArray& bytes);
    void EnsureExclusive();
    void ClearIndexes();
    // Registers the keys of `record` at `position`; keys already present are left as they are.
    void Register(const TDocumentDefinition& record, std::int64_t position);
    // Rebuilds both indexes from the records of the memory copy, in file order.
    void Reindex();

    DocumentStoreLog log_;
    bool readOnly_ = false;
    int current_ = -1;
    std::vector<IdEntry> ids_;       // sorted by key
    std::vector<LabelEntry> labels_; // sorted by key without regard to case
    QString fileName_;
    int fd_ = -1;
    bool exclusive_ = false; // the file's lock is held exclusively
    QByteArray memory_;      // whole records only
    bool cached_ = true;
};

} // namespace pv
