// libFuzzer target: the ".asa" alias file, read by the storage cycle (AliasTarget) and by the
// viewer (RequestImageList::ReadAlias, then the stored image name and the safe-name check it
// applies). Invariants: a target the viewer accepts is the target the storage cycle reads;
// an alias file written for it (WriteAliasFile) reads back as the same name in both readers.

#include "FuzzSupport.h"
#include "ImageName.h"
#include "RequestImageList.h"
#include "SafeName.h"
#include "SidecarFiles.h"

#include <QDir>
#include <QFile>

namespace {

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The viewer's acceptance of an alias target.
bool ViewerAccepts(const QString& target) {
    const std::optional<pv::StoredImageName> stored = pv::StoredImageName::FromFileName(target);
    return stored && pv::IsSafeFileName(stored->reqId().text(), pv::kReferenceReserved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const QByteArray bytes = pvfuzz::Bytes(data, size);
    const QString file = pvfuzz::ScratchFolder() + QStringLiteral("input.asa");
    if (!WriteBytes(file, bytes)) return 0;
    const QString store = pv::AliasTarget(bytes);
    const QString viewer = pv::RequestImageList::ReadAlias(file);
    if (!ViewerAccepts(viewer)) return 0;
    PV_FUZZ_CHECK(store == viewer,
                  QStringLiteral("storage cycle: \"%1\"\nviewer: \"%2\"").arg(store, viewer));

    // Written again by the station for another request number, it names the same image.
    const QString decoded = pvfuzz::ScratchFolder() + QStringLiteral("decoded/");
    QDir().mkpath(decoded);
    const QString name = pv::AliasFileName(QStringLiteral("7654321"), viewer);
    if (name.isEmpty()) return 0;
    QFile::remove(decoded + name);
    const pv::AtomicWriteResult written = pv::WriteAliasFile(QStringLiteral("7654321"), viewer, decoded);
    // A name the file system cannot hold (longer than its limit) is refused with a reason.
    if (!written.ok) {
        PV_FUZZ_CHECK(!written.error.isEmpty(),
                      QStringLiteral("an alias was not written and no reason given"));
        return 0;
    }
    PV_FUZZ_CHECK(pv::RequestImageList::ReadAlias(decoded + name) == viewer &&
                      pv::AliasTarget(FileBytes(decoded + name)) == viewer,
                  QStringLiteral("written for \"%1\", read back differently").arg(viewer));
    QFile::remove(decoded + name);
    return 0;
}
