/*
 * Implements the document definition store over a POSIX file descriptor with flock locks, an
 * optional in-memory copy of the whole file, and two sorted vectors that serve as indexes. Open
 * takes the lock and leaves the store uncached. SetCached(true) loads the file, and Reindex then
 * registers each whole record. Put writes through to the file and to the memory copy and updates
 * the indexes. Release caches the file and then drops it. ReadAt is the one read path, and
 * current_ is an index into ids_ that FindById, First and Next move.
 */
#include "DocumentDetectionStream.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

namespace {

constexpr std::int64_t kRecordSize = TDocumentDefinition::kRecordSize;

QString FileMessage(const QString& name, const char* rest) {
    return QStringLiteral("Document detection file ") + name + QLatin1String(rest);
}

QString ErrnoText(int error) {
    // EWOULDBLOCK here comes from a non-blocking flock refused because of another holder, so it
    // gets a message about the lock rather than the system text.
    if (error == EWOULDBLOCK) return QStringLiteral("the file is locked by another user of the store");
    return QString::fromLocal8Bit(std::strerror(error));
}

// Both ordering and equality of labels ignore case, so "ab" and "AB" are a single label key.
bool LabelLess(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

} // namespace

TDocumentDetectionStream::TDocumentDetectionStream(DocumentStoreLog log) : log_(std::move(log)) {}

TDocumentDetectionStream::~TDocumentDetectionStream() {
    CloseFile();
}

QString TDocumentDetectionStream::IdKey(std::int32_t id) {
    // The id is printed as unsigned, so negative ids sort after every non-negative one: -2 becomes
    // 4294967294, with key "000004294967294". Zero padding makes string order match the numeric
    // order of the unsigned values.
    return QString::asprintf("%.15u", static_cast<unsigned>(id));
}

void TDocumentDetectionStream::Open(const QString& fileName, bool writable) {
    CloseFile();
    fileName_.clear();
    memory_.clear();
    ClearIndexes();
    current_ = -1;
    cached_ = true; // until a file is open, the store lives in memory
    readOnly_ = !writable;

    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    // stat decides between opening and creating; a read-only request never creates a file.
    const bool exists = ::stat(path.constData(), &info) == 0;
    if (!writable && !exists) throw TDocumentStoreError(FileMessage(fileName, " does not exist"));

    const QString failure = FileMessage(fileName, " cannot be created or is opened by another user");
    // O_EXCL makes creation fail if a file has appeared since the stat, instead of taking over
    // that file.
    const int fd = exists ? ::open(path.constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC)
                          : ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw TDocumentStoreError(failure, ErrnoText(errno));
    // A folder or a device under the store's name is not a store.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        throw TDocumentStoreError(
            failure, S_ISREG(info.st_mode) ? ErrnoText(error) : QStringLiteral("it is not a regular file"));
    }
    // Writing by others is denied: an existing file is shared with other readers, a new one
    // is ours alone until it is closed.
    if (::flock(fd, (exists ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        throw TDocumentStoreError(failure, ErrnoText(error));
    }
    // The state is set only after every check has passed, so a failed Open leaves a memory-only
    // store with no file name.
    fd_ = fd;
    exclusive_ = !exists;
    fileName_ = fileName;
    cached_ = false;
}

void TDocumentDetectionStream::CloseFile() {
    if (fd_ >= 0) ::close(fd_); // frees the lock
    fd_ = -1;
    exclusive_ = false;
}

void TDocumentDetectionStream::FailFile(const QString& what, int error) const {
    throw TDocumentStoreError(FileMessage(fileName_, " ") + what, ErrnoText(error));
}

std::int64_t TDocumentDetectionStream::FileSize() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailFile(QStringLiteral("cannot be read"), errno);
    return info.st_size;
}

void TDocumentDetectionStream::Put(const TDocumentDefinition& record) {
    if (record.id == -1)
        throw TDocumentStoreError(QStringLiteral("A document definition without an id cannot be stored"));
    // The record is fitted first, so the comparison with ReadAt below sees the same cut, Latin-1
    // text that the file would return.
    const TDocumentDefinition fitted = FitDocumentDefinition(record);
    const QByteArray bytes = EncodeDocumentDefinition(fitted);
    const bool toFile = fd_ >= 0 && !readOnly_;
    const bool toMemory = cached_;
    if (!toFile && !toMemory)
        throw TDocumentStoreError(FileMessage(fileName_, " is open read-only and not loaded into memory"));

    const int index = IndexOfId(fitted.id);
    if (index >= 0) {
        const std::int64_t position = ids_[size_t(index)].pointer->position;
        if (ReadAt(position) == fitted) return;
        // Other content under a known id: the record is replaced where it stands, so the
        // store never holds two records of one id, and its label follows the new content.
        if (toFile) WriteAt(position, bytes);
        // The memory copy is patched only where it holds a whole record at that position.
        if (toMemory && position + kRecordSize <= memory_.size())
            std::memcpy(memory_.data() + position, bytes.constData(), size_t(kRecordSize));
        // The label index is rebuilt from scratch in file order, reading each record's current
        // label. The replaced content's old label therefore disappears, and a duplicate label
        // stays with the earliest record, as Reindex would leave it.
        std::vector<TDocumentDetectionPointer*> pointers;
        for (const IdEntry& e : ids_)
            pointers.push_back(e.pointer.get());
        std::sort(pointers.begin(), pointers.end(),
                  [](const auto* a, const auto* b) { return a->position < b->position; });
        labels_.clear();
        for (TDocumentDetectionPointer* p : pointers) {
            const QString label = ReadAt(p->position).CodeLabel;
            if (label.isEmpty()) continue;
            const auto at =
                std::lower_bound(labels_.begin(), labels_.end(), label,
                                 [](const LabelEntry& e, const QString& k) { return LabelLess(e.key, k); });
            if (at == labels_.end() || LabelLess(label, at->key)) labels_.insert(at, LabelEntry{label, p});
        }
        return;
    }

    // A new record goes after the last whole record (over a damaged file's partial tail).
    const std::int64_t position = toMemory ? memory_.size() : FileSize() / kRecordSize * kRecordSize;
    // Example: a 700-byte file gives position 672 (two whole records), so the new record
    // overwrites the 28-byte tail.
    if (toFile) WriteAt(position, bytes);
    if (toMemory) memory_.append(bytes);
    // Registers the id and, unless another record already holds it, the label, both pointing at
    // the new position.
    Register(fitted, position);
}

void TDocumentDetectionStream::EnsureExclusive() {
    if (exclusive_) return;
    // The lock is converted without waiting, so any other store that holds the file shared makes
    // the conversion fail.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // A failed conversion may have dropped the shared lock: take it again.
        (void)::flock(fd_, LOCK_SH | LOCK_NB);
        FailFile(QStringLiteral("cannot be written: it is opened by another user"), error);
    }
    exclusive_ = true;
}

void TDocumentDetectionStream::WriteAt(std::int64_t position, const QByteArray& bytes) {
    EnsureExclusive();
    qsizetype done = 0;
    // pwrite may write less than asked; the loop resumes after the written bytes and retries on
    // EINTR.
    while (done < bytes.size()) {
        const ssize_t put =
            ::pwrite(fd_, bytes.constData() + done, size_t(bytes.size() - done), off_t(position + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            FailFile(QStringLiteral("cannot be written"), errno);
        }
        done += put;
    }
}

TDocumentDefinition TDocumentDetectionStream::ReadAt(std::int64_t position) const {
    // A non-empty memory copy answers every read, and a position outside it gives the empty
    // record; an empty copy falls back to the file.
    if (!memory_.isEmpty()) {
        if (position < 0 || position + kRecordSize > memory_.size()) return {};
        return DecodeDocumentDefinition(memory_.constData() + position);
    }
    if (fd_ < 0) return {};
    char buffer[kRecordSize];
    qsizetype done = 0;
    while (done < kRecordSize) {
        const ssize_t got = ::pread(fd_, buffer + done, size_t(kRecordSize - done), off_t(position + done));
        if (got < 0 && errno == EINTR) continue;
        // End of file or a read error before all 336 bytes arrive gives the empty record, never a
        // partial one.
        if (got <= 0) return {};
        done += got;
    }
    return DecodeDocumentDefinition(buffer);
}

TDocumentDefinition TDocumentDetectionStream::RecordAt(int index) const {
    // `index` counts in id key order, not in file order.
    if (index < 0 || index >= Count()) return {};
    return ReadAt(ids_[size_t(index)].pointer->position);
}

int TDocumentDetectionStream::IndexOfId(std::int32_t id) const {
    const QString key = IdKey(id);
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), key,
                                     [](const IdEntry& e, const QString& k) { return e.key < k; });
    if (at == ids_.end() || at->key != key) return -1;
    return static_cast<int>(at - ids_.begin());
}

TDocumentDefinition TDocumentDetectionStream::FindById(std::int32_t id) {
    // An absent id leaves current_ at -1, so the next call to Next starts at record 0.
    current_ = IndexOfId(id);
    return RecordAt(current_);
}

TDocumentDefinition TDocumentDetectionStream::FindByLabel(const QString& label) const {
    if (label.isEmpty()) return {};
    const auto at =
        std::lower_bound(labels_.begin(), labels_.end(), label,
                         [](const LabelEntry& e, const QString& k) { return LabelLess(e.key, k); });
    if (at == labels_.end() || LabelLess(label, at->key)) return {};
    return ReadAt(at->pointer->position);
}

TDocumentDefinition TDocumentDetectionStream::First() {
    current_ = ids_.empty() ? -1 : 0;
    return RecordAt(current_);
}

TDocumentDefinition TDocumentDetectionStream::Next() {
    // From the last record, current_ becomes -1 and the empty record is returned; a further Next
    // starts over at 0.
    current_ = current_ + 1 < Count() ? current_ + 1 : -1;
    return RecordAt(current_);
}

void TDocumentDetectionStream::ClearIndexes() {
    labels_.clear();
    ids_.clear();
    current_ = -1;
}

void TDocumentDetectionStream::Register(const TDocumentDefinition& record, std::int64_t position) {
    if (record.id == -1) return; // the empty record names nothing
    const QString key = IdKey(record.id);
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), key,
                                     [](const IdEntry& e, const QString& k) { return e.key < k; });
    // A repeated id is ignored, so the first record registered keeps it; a label likewise stays
    // with the first record that claims it.
    if (at != ids_.end() && at->key == key) return;
    auto pointer =
        std::make_unique<TDocumentDetectionPointer>(TDocumentDetectionPointer{position, record.id});
    TDocumentDetectionPointer* p = pointer.get();
    ids_.insert(at, IdEntry{key, std::move(pointer)});
    if (record.CodeLabel.isEmpty()) return;
    const auto labelAt =
        std::lower_bound(labels_.begin(), labels_.end(), record.CodeLabel,
                         [](const LabelEntry& e, const QString& k) { return LabelLess(e.key, k); });
    if (labelAt == labels_.end() || LabelLess(record.CodeLabel, labelAt->key))
        labels_.insert(labelAt, LabelEntry{record.CodeLabel, p});
}

void TDocumentDetectionStream::SetCached(bool on) {
    // Without a file there is nothing to load, and the store is always cached.
    if (fd_ < 0) {
        cached_ = true;
        return;
    }
    if (!on) {
        memory_.clear();
        ClearIndexes();
        cached_ = false;
        return;
    }
    const std::int64_t size = FileSize();
    QByteArray whole(qsizetype(size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < whole.size()) {
        const ssize_t got = ::pread(fd_, whole.data() + done, size_t(whole.size() - done), off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailFile(QStringLiteral("cannot be read"), errno);
        // If the file has shrunk during the read, the loop stops early and the copy is cut to what
        // was actually read.
        if (got == 0) break; // shorter than it was a moment ago
        done += got;
    }
    whole.truncate(done);
    // Example: 700 bytes hold two records (672 bytes) and a 28-byte tail, which is logged and
    // dropped so memory_ keeps whole records only.
    const qsizetype partial = whole.size() % kRecordSize;
    if (partial != 0) {
        if (log_)
            log_(FileMessage(fileName_, " ends in a partial record of %1 bytes, which is ignored.")
                     .arg(partial));
        whole.truncate(whole.size() - partial);
    }
    memory_ = std::move(whole);
    cached_ = true;
    Reindex();
}

void TDocumentDetectionStream::Reindex() {
    ClearIndexes();
    int cut = 0;
    // Records are registered in file order, so for a duplicate id or label the earliest record
    // wins.
    for (std::int64_t position = 0; position + kRecordSize <= memory_.size(); position += kRecordSize) {
        int cutHere = 0;
        const TDocumentDefinition record = DecodeDocumentDefinition(memory_.constData() + position, &cutHere);
        cut += cutHere;
        Register(record, position);
    }
    if (cut > 0 && log_)
        log_(FileMessage(fileName_,
                         " is damaged: %1 text length(s) beyond their field were cut to the field size.")
                 .arg(cut));
}

void TDocumentDetectionStream::Release() {
    if (fd_ < 0) return;
    // Loading the file before closing it keeps the content readable after the lock is freed.
    if (!cached_) SetCached(true);
    CloseFile();
    fileName_.clear();
}

void TDocumentDetectionStream::Sync() {
    // fsync pushes the file's data to the device; a store without a file returns at once.
    if (fd_ >= 0 && ::fsync(fd_) != 0) FailFile(QStringLiteral("cannot be flushed to disk"), errno);
}

} // namespace pv
