// libFuzzer target: the document profile files (".stp"), read as the editor reads them
// (TPageVaneConfiguration::LoadFromFile over ProfileFile). Invariants: the INI text written
// and read back is written the same, and a configuration saved, loaded and saved again
// gives the same file and the same configuration.

#include "FuzzSupport.h"
#include "PageVaneConfiguration.h"
#include "ProfileFile.h"

#include <QFile>

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    const QByteArray bytes = pvfuzz::Bytes(data, size);

    // The INI layer alone.
    const QByteArray once = pv::ProfileFile::FromBytes(bytes).ToBytes();
    const QByteArray twice = pv::ProfileFile::FromBytes(once).ToBytes();
    PV_FUZZ_CHECK(once == twice, QStringLiteral("written:\n") + QString::fromLatin1(once) +
                                     QStringLiteral("\nwritten again:\n") + QString::fromLatin1(twice));

    // The configuration object model, through files as the editor uses them.
    const QString input = pvfuzz::ScratchFolder() + QStringLiteral("input.stp");
    const QString first = pvfuzz::ScratchFolder() + QStringLiteral("first.stp");
    const QString second = pvfuzz::ScratchFolder() + QStringLiteral("second.stp");
    QFile::remove(first);
    QFile::remove(second);
    if (!WriteBytes(input, bytes)) return 0;
    pv::TPageVaneConfiguration loaded;
    if (!loaded.LoadFromFile(input).ok) return 0;
    if (!loaded.SaveToFile(first).ok) return 0; // a value the file cannot hold is refused
    pv::TPageVaneConfiguration reloaded;
    PV_FUZZ_CHECK(reloaded.LoadFromFile(first).ok, QStringLiteral("a saved profile file did not load"));
    PV_FUZZ_CHECK(reloaded == loaded, QStringLiteral("the configuration changed when saved and loaded:\n") +
                                          QString::fromLatin1(FileBytes(first)));
    PV_FUZZ_CHECK(reloaded.SaveToFile(second).ok, QStringLiteral("a loaded profile file did not save"));
    PV_FUZZ_CHECK(FileBytes(first) == FileBytes(second),
                  QStringLiteral("saved:\n") + QString::fromLatin1(FileBytes(first)) +
                      QStringLiteral("\nsaved again:\n") + QString::fromLatin1(FileBytes(second)));
    return 0;
}
