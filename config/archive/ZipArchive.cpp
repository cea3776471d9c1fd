#include "ZipArchive.h"

#include "AtomicFile.h"
#include "ParallelFor.h"
#include "SafeName.h"
#include "StringManip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <libdeflate.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace pv {

namespace {

// An open archive; discarded (all changes dropped) unless Close() succeeded.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

ZipHandle OpenZip(const QString& path, int flags, QString* error = nullptr) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (!archive && error) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        *error = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
    }
    return ZipHandle(archive);
}

// Writes the changes: libzip writes a temporary file beside the archive and renames
// it over the archive. The result is then flushed to disk with its folder.
bool CloseZip(ZipHandle& archive, const QString& path, QString* error = nullptr) {
    if (zip_close(archive.get()) != 0) {
        if (error) *error = QString::fromLocal8Bit(zip_strerror(archive.get()));
        return false; // the handle still owns the archive and discards the changes
    }
    archive.release();
    if (QFileInfo::exists(path)) SyncFile(path);
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

int CountEntries(zip_t* archive) {
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    return n < 0 || n > INT_MAX ? -1 : static_cast<int>(n);
}

QStringList SpecificationLines(const QString& specifications) {
    QStringList lines;
    for (QString line : specifications.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (!line.trimmed().isEmpty()) lines.append(line);
    }
    return lines;
}

// Entries are deflated with libdeflate at level 9 on worker threads before the archive is
// opened; libzip then writes their compressed data as it is. Deflating, the slow part, so runs
// on every processor, and no libzip handle is ever used by more than one thread.

// What one entry holds: `data` (kept alive by the caller) or else the file `file`.
struct EntryInput {
    QByteArray name; // UTF-8
    const QByteArray* data = nullptr;
    QString file;
};

// One entry deflated: a raw deflate stream and what the archive's directory records of it.
struct DeflatedEntry {
    QByteArray compressed;
    zip_uint64_t size = 0;
    zip_uint32_t crc = 0;
    time_t mtime = 0;
    std::optional<mode_t> mode; // a file's type and permissions, kept in the entry
};

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The whole content of `path`, with its mode and modification time in `entry`; nothing, with
// the reason in `error`, when it cannot be read.
std::optional<QByteArray> ReadWholeFile(const QString& path, DeflatedEntry& entry, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    entry.mode = info.st_mode;
    entry.mtime = info.st_mtime;
    QByteArray content;
    if (S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size < std::numeric_limits<qsizetype>::max() / 2)
        content.reserve(static_cast<qsizetype>(info.st_size));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), chunk.size());
        if (got < 0) {
            *error = file.errorString();
            return std::nullopt;
        }
        if (got == 0) return content;
        if (content.size() > std::numeric_limits<qsizetype>::max() / 2 - got) {
            *error = QStringLiteral("the file is too large");
            return std::nullopt;
        }
        content.append(chunk.constData(), static_cast<qsizetype>(got));
    }
}

// `input` deflated at level 9 with its CRC-32, size and modification time (the file's, or now
// for data); nothing, with the reason in `error`, on failure. Safe to call on any thread.
std::optional<DeflatedEntry> DeflateAlone(const EntryInput& input, QString* error) {
    const auto failed = [&](const QString& why) {
        *error = QStringLiteral("%1: %2").arg(QString::fromUtf8(input.name), why);
        return std::nullopt;
    };
    DeflatedEntry entry;
    QByteArray fileContent;
    if (input.data) {
        entry.mtime = std::time(nullptr);
    } else {
        QString why;
        auto content = ReadWholeFile(input.file, entry, &why);
        if (!content) return failed(why);
        fileContent = std::move(*content);
    }
    const QByteArray& content = input.data ? *input.data : fileContent;

    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(9));
    if (!compressor) return failed(QStringLiteral("out of memory"));
    const auto size = static_cast<std::size_t>(content.size());
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size);
    if (bound > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return failed(QStringLiteral("the entry is too large"));
    entry.compressed.resize(static_cast<qsizetype>(bound));
    const std::size_t written = libdeflate_deflate_compress(compressor.get(), content.constData(), size,
                                                            entry.compressed.data(), bound);
    if (written == 0) return failed(QStringLiteral("deflating failed"));
    entry.compressed.truncate(static_cast<qsizetype>(written));
    entry.compressed.squeeze();
    entry.size = size;
    entry.crc = libdeflate_crc32(0, content.constData(), size);
    return entry;
}

// Every input deflated alone, on up to one thread per processor; nothing when one fails
// (the first failure in `error`).
std::optional<std::vector<DeflatedEntry>> DeflateAll(const std::vector<EntryInput>& inputs, QString* error) {
    std::vector<std::optional<DeflatedEntry>> deflated(inputs.size());
    std::vector<QString> errors(inputs.size());
    std::atomic<bool> failed{false};
    ParallelFor(inputs.size(), [&](std::size_t i) {
        if (failed) return; // the add fails as a whole: the rest need no work
        deflated[i] = DeflateAlone(inputs[i], &errors[i]);
        if (!deflated[i]) failed = true;
    });
    if (failed) {
        for (const QString& why : errors)
            if (!why.isEmpty()) {
                if (error) *error = why;
                break;
            }
        return std::nullopt;
    }
    std::vector<DeflatedEntry> entries;
    entries.reserve(inputs.size());
    for (auto& entry : deflated)
        entries.push_back(std::move(*entry));
    return entries;
}

// A libzip source serving a deflated entry's compressed bytes. Its statistics say the data is
// deflated (with its CRC-32 and sizes), so libzip writes it as it is instead of deflating it
// again; the general purpose flags record the maximum compression it was made with.
class DeflatedSource {
public:
    explicit DeflatedSource(DeflatedEntry entry) : entry_(std::move(entry)) { zip_error_init(&error_); }
    ~DeflatedSource() { zip_error_fini(&error_); }
    DeflatedSource(const DeflatedSource&) = delete;
    DeflatedSource& operator=(const DeflatedSource&) = delete;

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<DeflatedSource*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->offset_ = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const auto left = static_cast<zip_uint64_t>(self->entry_.compressed.size()) - self->offset_;
            const zip_uint64_t n = std::min(length, left);
            std::memcpy(data, self->entry_.compressed.constData() + self->offset_, n);
            self->offset_ += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error_);
            if (!st) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                        ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
            st->size = self->entry_.size;
            st->comp_size = static_cast<zip_uint64_t>(self->entry_.compressed.size());
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->crc = self->entry_.crc;
            st->mtime = self->entry_.mtime;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &self->error_);
            if (!attributes) return -1;
            // Bits 1 and 2 of a deflated entry's flags: 01 is "maximum compression".
            attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
            attributes->general_purpose_bit_flags = 0x0002;
            attributes->general_purpose_bit_mask = 0x0006;
            if (const auto mode = self->entry_.mode) {
                // As libzip records a file: its mode, and the MS-DOS read-only bit.
                attributes->valid |=
                    ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
                attributes->host_system = ZIP_OPSYS_UNIX;
                attributes->external_file_attributes =
                    (static_cast<zip_uint32_t>(*mode) << 16) | ((*mode & S_IWUSR) ? 0u : 1u);
            }
            return 0;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error_, data, length);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        default:
            zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    DeflatedEntry entry_;
    zip_uint64_t offset_ = 0;
    zip_error_t error_;
};

// Adds the deflated `entry` to `archive` under `name`; its compressed data is written as it is
// when the archive is closed.
bool AddDeflated(zip_t* archive, const QByteArray& name, DeflatedEntry entry) {
    auto state = std::make_unique<DeflatedSource>(std::move(entry));
    zip_source_t* raw = zip_source_function(archive, &DeflatedSource::Callback, state.get());
    if (!raw) return false;
    state.release(); // the source frees it
    if (zip_file_add(archive, name.constData(), raw, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(raw);
        return false;
    }
    return true;
}

// A listed file as an entry named by its file name; nothing when it is not a readable file.
std::optional<EntryInput> FileInput(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return std::nullopt;
    return EntryInput{info.fileName().toUtf8(), nullptr, path};
}

bool SamePath(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

bool CopyInto(QFile& in, QFileDevice& out) {
    return CopyStream(in, out) == StreamCopy::Done && out.flush() && SyncFile(out.fileName());
}

} // namespace

int ZipEntryCount(const QString& archive) {
    if (!QFileInfo(archive).isFile()) return -1;
    ZipHandle zip = OpenZip(archive, ZIP_RDONLY);
    return zip ? CountEntries(zip.get()) : -1;
}

int ZipMoveTo(const QString& archive, const QString& folder) {
    const QString target = QDir(folder).filePath(QFileInfo(archive).fileName());
    const int entries = ZipEntryCount(archive);
    if (entries < 0 || !QFileInfo(folder).isDir()) return kZipMoveFailed;
    if (SamePath(archive, target)) return 0; // already in place

    QFile in(archive);
    if (!in.open(QIODevice::ReadOnly)) return kZipMoveFailed;
    const QStorageInfo medium(folder);
    if (medium.isValid() && medium.bytesAvailable() < in.size()) return kZipMoveFailed;
    QTemporaryFile copy(
        QDir(folder).filePath(QStringLiteral(".%1.XXXXXX").arg(QFileInfo(archive).fileName())));
    if (!copy.open() || !CopyInto(in, copy)) return kZipMoveFailed;
    copy.setPermissions(in.permissions());
    copy.close();
    if (ZipEntryCount(copy.fileName()) != entries || !ZipReadsBackWhole(copy.fileName()))
        return kZipMoveFailed;
    if (::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return kZipMoveFailed;
    copy.setAutoRemove(false);
    SyncFolder(folder);

    in.close();
    if (!QFile::remove(archive)) return kZipMoveFailed; // both copies are whole; the next move tries again
    SyncFolder(QFileInfo(archive).absolutePath());
    return 0;
}

namespace {

// A full archive gets nothing more: it moves on to its target (even when the folder is new;
// otherwise it would stay here and refuse every later add). True when it was full.
bool MovedWhenFull(const QString& archive, const QString& targetFolder) {
    if (!QFileInfo(archive).isFile() || ZipEntryCount(archive) < kZipFullCount) return false;
    QDir().mkpath(targetFolder);
    ZipMoveTo(archive, targetFolder);
    return true;
}

// `add` puts the entries into the open archive, which is then written whole and moved when
// asked or full.
int AddToArchive(const QString& archive, const QString& targetFolder, bool move, int failure,
                 const std::function<bool(zip_t*)>& add) {
    ZipHandle zip = OpenZip(archive, ZIP_CREATE);
    if (!zip) return failure;
    if (!add(zip.get())) return failure;
    if (!CloseZip(zip, archive)) return failure;

    const int count = ZipEntryCount(archive);
    if (count < 0) return failure;
    if (move || count >= kZipFullCount) {
        if (!QDir().mkpath(targetFolder)) return kZipTargetFolderFailed;
        ZipMoveTo(archive, targetFolder);
    }
    return count;
}

// Deflates `inputs` (on worker threads) and adds them in one rewrite of `archive`.
int AddInputs(const QString& archive, const std::vector<EntryInput>& inputs, const QString& targetFolder,
              bool move, int failure) {
    // Deflated before the archive is opened: an entry that fails leaves the archive untouched.
    auto deflated = DeflateAll(inputs, nullptr);
    if (!deflated) return failure;
    return AddToArchive(archive, targetFolder, move, failure, [&](zip_t* zip) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (!AddDeflated(zip, inputs[i].name, std::move((*deflated)[i]))) return false;
        return true;
    });
}

} // namespace

int ZipAddFiles(const QString& archive, const QString& specifications, const QString& targetFolder, bool move,
                QIODevice* stream) {
    const int failure = stream ? kZipStreamAddFailed : kZipAddFilesFailed;
    if (MovedWhenFull(archive, targetFolder)) return kZipMoved;
    const QStringList lines = SpecificationLines(specifications);
    QByteArray streamData; // outlives the archive handle: libzip reads it on close
    if (stream) {
        if (!stream->isReadable()) return kZipStreamLoadFailed;
        streamData = stream->readAll();
    }
    if (lines.isEmpty()) return failure;
    std::vector<EntryInput> inputs;
    if (stream) {
        const QString entryName = QFileInfo(lines.first().trimmed()).fileName();
        if (!IsSafeFileName(entryName)) return failure;
        inputs.push_back({entryName.toUtf8(), &streamData, {}});
    } else {
        for (const QString& line : lines) {
            auto input = FileInput(line.trimmed());
            if (!input) return failure;
            inputs.push_back(std::move(*input));
        }
    }
    return AddInputs(archive, inputs, targetFolder, move, failure);
}

int ZipAddBuffers(const QString& archive, const std::vector<ZipBuffer>& buffers, const QString& targetFolder,
                  bool move) {
    if (MovedWhenFull(archive, targetFolder)) return kZipMoved;
    if (buffers.empty()) return kZipStreamAddFailed;
    std::vector<EntryInput> inputs;
    for (const ZipBuffer& buffer : buffers) {
        if (!IsSafeFileName(buffer.name)) return kZipStreamAddFailed;
        inputs.push_back({buffer.name.toUtf8(), &buffer.data, {}});
    }
    return AddInputs(archive, inputs, targetFolder, move, kZipStreamAddFailed);
}

int ZipDeleteEntries(const QString& archive, const QString& imageName, const QString& archiveFolder) {
    bool copiedBack = false;
    const QString stored = QDir(archiveFolder).filePath(QFileInfo(archive).fileName());
    if (!QFileInfo(archive).isFile()) {
        if (!QFileInfo(stored).isFile()) return kZipDeleteNotFound;
        if (!CopyFileAtomic(stored, archive).ok) return kZipDeleteCopyFailed;
        copiedBack = true;
    }

    ZipHandle zip = OpenZip(archive, 0);
    if (!zip) return kZipDeleteFailed;
    for (const QString& name : {imageName, WithoutExtension(imageName) + QStringLiteral(".eml")}) {
        const zip_int64_t index = zip_name_locate(zip.get(), name.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index >= 0 && zip_delete(zip.get(), static_cast<zip_uint64_t>(index)) != 0)
            return kZipDeleteFailed;
    }
    // libzip removes an archive that is left without entries.
    if (!CloseZip(zip, archive)) return kZipDeleteFailed;
    const bool emptied = !QFileInfo(archive).exists();
    const int count = emptied ? 0 : ZipEntryCount(archive);
    if (count < 0) return kZipDeleteFailed;

    if (copiedBack) {
        if (emptied) {
            if (!QFile::remove(stored)) return kZipDeleteFailed;
        } else if (ZipMoveTo(archive, archiveFolder) != 0) {
            return kZipDeleteFailed;
        }
    }
    return count;
}

int ZipMissingNames(const QString& archive, QStringList& names) {
    if (!QFileInfo(archive).isFile()) return kZipArchiveMissing;
    ZipHandle zip = OpenZip(archive, ZIP_RDONLY);
    if (!zip) return kZipArchiveMissing;
    QSet<QString> held;
    const int count = CountEntries(zip.get());
    for (int i = 0; i < count; ++i)
        if (const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0))
            held.insert(WithoutExtension(QString::fromUtf8(name)).toLower());
    names.removeIf([&held](const QString& name) { return held.contains(WithoutExtension(name).toLower()); });
    return static_cast<int>(names.size());
}

namespace {

struct EntryRef {
    zip_uint64_t index;
    QString name;
};

// Reads one entry whole; an empty optional text means success.
QString ReadEntry(zip_t* archive, const EntryRef& entry, QByteArray& data) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, entry.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return QString::fromLocal8Bit(zip_strerror(archive));
    if (st.size > static_cast<zip_uint64_t>(INT_MAX / 2))
        return QStringLiteral("entry %1 is too large").arg(entry.name);
    zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
    if (!file) return QString::fromLocal8Bit(zip_strerror(archive));
    data.resize(static_cast<qsizetype>(st.size));
    zip_int64_t total = 0;
    while (total < static_cast<zip_int64_t>(st.size)) {
        const zip_int64_t got =
            zip_fread(file, data.data() + total, st.size - static_cast<zip_uint64_t>(total));
        if (got < 0) {
            const QString error = QString::fromLocal8Bit(zip_file_strerror(file));
            zip_fclose(file);
            return error;
        }
        if (got == 0) break;
        total += got;
    }
    // Reading on to the end makes libzip check the CRC; a short or long entry, or a
    // wrong checksum, is an error.
    char extra = 0;
    const zip_int64_t beyond = total == static_cast<zip_int64_t>(st.size) ? zip_fread(file, &extra, 1) : -2;
    QString error;
    if (beyond == -1)
        error = QString::fromLocal8Bit(zip_file_strerror(file));
    else if (beyond != 0)
        error = QStringLiteral("entry %1 does not have its recorded size").arg(entry.name);
    zip_fclose(file);
    return error;
}

} // namespace

namespace {

// Reads each entry whole; the names of those that read back whole, and the first fault.
// `strict` also checks the archive's directory against its local headers.
std::optional<QStringList> WholeEntries(const QString& archive, QString* firstFault, bool strict) {
    if (!QFileInfo(archive).isFile()) {
        if (firstFault) *firstFault = QStringLiteral("%1 does not exist").arg(archive);
        return std::nullopt;
    }
    QString openError;
    ZipHandle zip = OpenZip(archive, ZIP_RDONLY | (strict ? ZIP_CHECKCONS : 0), &openError);
    if (!zip) {
        if (firstFault) *firstFault = openError;
        return std::nullopt;
    }
    QStringList whole;
    const int count = CountEntries(zip.get());
    for (int i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
        if (!raw) continue;
        const EntryRef entry{static_cast<zip_uint64_t>(i), QString::fromUtf8(raw)};
        QByteArray data;
        const QString fault = ReadEntry(zip.get(), entry, data);
        if (fault.isEmpty())
            whole << entry.name;
        else if (firstFault && firstFault->isEmpty())
            *firstFault = fault;
    }
    return whole;
}

} // namespace

bool ZipReadsBackWhole(const QString& archive, QString* error) {
    QString fault;
    const auto whole = WholeEntries(archive, &fault, true);
    if (error) *error = fault;
    return whole && fault.isEmpty() && int(whole->size()) == ZipEntryCount(archive);
}

std::optional<QStringList> ZipWholeEntries(const QString& archive) {
    return WholeEntries(archive, nullptr, false);
}

bool ZipWriteCombined(const QString& destination, const QString& source, const QStringList& keep,
                      const QStringList& files, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        QFile::remove(destination);
        return false;
    };
    if (QFileInfo::exists(destination)) return fail(destination + QStringLiteral(" exists already"));
    ZipHandle from;
    if (!keep.isEmpty()) {
        QString openError;
        from = OpenZip(source, ZIP_RDONLY, &openError);
        if (!from) return fail(openError);
    }
    std::vector<EntryInput> inputs;
    for (const QString& file : files) {
        auto input = FileInput(file);
        if (!input) return fail(QStringLiteral("%1 could not be added").arg(file));
        inputs.push_back(std::move(*input));
    }
    QString deflateError;
    auto deflated = DeflateAll(inputs, &deflateError);
    if (!deflated) return fail(QStringLiteral("deflating failed: ") + deflateError);
    QString openError;
    ZipHandle zip = OpenZip(destination, ZIP_CREATE | ZIP_EXCL, &openError);
    if (!zip) return fail(openError);
    QSet<QString> fileNames;
    for (const QString& file : files)
        fileNames.insert(QFileInfo(file).fileName().toLower());
    for (const QString& name : keep) {
        if (fileNames.contains(name.toLower())) continue;
        const zip_int64_t index = zip_name_locate(from.get(), name.toUtf8().constData(), 0);
        if (index < 0) return fail(QStringLiteral("entry %1 is not in %2").arg(name, source));
        // The entry's compressed data is copied as it is.
        zip_source_t* data =
            zip_source_zip(zip.get(), from.get(), static_cast<zip_uint64_t>(index), ZIP_FL_COMPRESSED, 0, -1);
        if (!data) return fail(QString::fromLocal8Bit(zip_strerror(zip.get())));
        if (zip_file_add(zip.get(), name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
            return fail(QString::fromLocal8Bit(zip_strerror(zip.get())));
        }
    }
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!AddDeflated(zip.get(), inputs[i].name, std::move((*deflated)[i])))
            return fail(QStringLiteral("%1 could not be added").arg(files[int(i)]));
    QString closeError;
    if (!CloseZip(zip, destination, &closeError)) return fail(closeError);
    return true;
}

QString ZipExtract(const QString& archive, const QString& specification, const QString& destinationFolder) {
    const QString notFound = QStringLiteral("ERROR: Archive %1 not found.").arg(archive);
    if (!QFileInfo(archive).isFile()) return notFound;
    QString openError;
    ZipHandle zip = OpenZip(archive, ZIP_RDONLY, &openError);
    if (!zip) return QStringLiteral("ERROR: Zip File extraction error ") + openError;

    const qsizetype star = specification.indexOf(QLatin1Char('*'));
    const QString prefix = star < 0 ? specification : specification.left(star);
    std::vector<EntryRef> selected;
    if (!prefix.isEmpty()) {
        const int count = CountEntries(zip.get());
        for (int i = 0; i < count; ++i) {
            const char* raw = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
            if (!raw) continue;
            const QString name = QString::fromUtf8(raw);
            if (!name.startsWith(prefix, Qt::CaseInsensitive)) continue;
            selected.push_back({static_cast<zip_uint64_t>(i), name});
            if (star < 0) break;
        }
    }
    if (selected.empty())
        return QStringLiteral("ERROR: File %1 not Present in Archive %2").arg(specification, archive);

    // Entries are extracted as plain files into the destination folder only.
    for (const EntryRef& entry : selected) {
        const QString why = UnsafeFileNameReason(entry.name);
        if (!why.isEmpty())
            return QStringLiteral("ERROR: Unsafe entry in archive %1, nothing extracted: %2")
                .arg(archive, why);
    }

    if (!QDir().mkpath(destinationFolder))
        return QStringLiteral("ERROR: Zip File extraction error cannot create folder ") + destinationFolder;
    QString list;
    for (const EntryRef& entry : selected) {
        QByteArray data;
        const QString readError = ReadEntry(zip.get(), entry, data);
        if (!readError.isEmpty()) return QStringLiteral("ERROR: Zip File extraction error ") + readError;
        const QString path = QDir(destinationFolder).filePath(entry.name);
        // The atomic write would write through a symbolic link; the link itself is
        // what gets replaced.
        if (QFileInfo(path).isSymLink() && !QFile::remove(path))
            return QStringLiteral("ERROR: Zip File extraction error cannot replace link ") + path;
        const AtomicWriteResult written = WriteFileAtomic(path, data);
        if (!written.ok) return QStringLiteral("ERROR: Zip File extraction error ") + written.error;
        list += entry.name + QStringLiteral("\r\n");
    }
    return list;
}

} // namespace pv
