// libFuzzer target: the viewer's settings file "vistrel.inf" (ViewerSettingsFile). The
// input is the file; it is loaded, then saved and loaded three times. Invariants: the search
// paths read back as they were saved, and a file the viewer saved is saved again unchanged.

#include "FuzzSupport.h"
#include "ViewerSettingsFile.h"

#include <QFile>

#include <algorithm>

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const QString path = pvfuzz::ScratchFolder() + QStringLiteral("vistrel.inf");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(pvfuzz::Bytes(data, size));
    }
    const pv::ViewerSettingsFile settings(path);
    pv::SearchPaths paths;
    pv::SearchPathFields fields;
    settings.LoadSettings(paths, fields);
    // A "SubDirectory" pattern holding "/" cannot be told from the folder once the path is
    // formed, so such a file is not written back as it was read; it is only read here.
    if (fields.pattern.contains(QLatin1Char('/'))) return 0;
    (void)pv::SettingsFilePath(QString::fromUtf8(pvfuzz::Bytes(data, std::min<std::size_t>(size, 256))));

    const pv::DdeClientFields dde{QStringLiteral("App"), QStringLiteral("Service"), QStringLiteral("Topic"),
                                  QStringLiteral("Item")};
    // Saved and read back three times: the paths never change, and from the second save on
    // the file does not either (the first save may move the lines it rewrites).
    QByteArray saved[3];
    for (QByteArray& bytes : saved) {
        if (!settings.SaveSettings(paths, dde).ok) return 0;
        bytes = FileBytes(path);
        pv::SearchPaths reread;
        pv::SearchPathFields rereadFields;
        settings.LoadSettings(reread, rereadFields);
        PV_FUZZ_CHECK(reread.Paths() == paths.Paths(),
                      QStringLiteral("saved:\n%1\nloaded:\n%2\nread back:\n%3")
                          .arg(QString::fromUtf8(bytes), paths.SearchPathsText(), reread.SearchPathsText()));
    }
    PV_FUZZ_CHECK(saved[1] == saved[2], QStringLiteral("saved:\n%1\nsaved again:\n%2")
                                            .arg(QString::fromUtf8(saved[1]), QString::fromUtf8(saved[2])));
    return 0;
}
