/*
 * Reads each file's pages, runs them through the shared barcode check in page order, and hands
 * every step to a sink. Open asks the engine's page reader first. Only when that fails does it
 * fall back to Qt's reader, keeping a grey copy that Load then serves. PageImage turns the
 * engine's 1-bit bitmap back into a Qt picture.
 */
#include "ProbeRunner.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace pv {

std::string FileNameLine(const QString& file) {
    return file.toStdString() + '\n';
}

std::string FileEndLine(const QString& file) {
    return "--END OF FILE " + file.toStdString() + " --\n";
}

bool TPageFile::Open(const QString& path, std::string& error) {
    path_ = path.toStdString();
    std::string why;
    count_ = PageFileCount(path_, &why);
    // A count of zero or below means the engine could not read the file. count_ is reset so a
    // negative count never reaches Count().
    if (count_ > 0) return true;
    count_ = 0;
    QImage image(path);
    if (image.isNull()) {
        // For a file that exists but neither reader accepts, the engine's reason is kept. A
        // missing path gets its own message.
        error = QFileInfo::exists(path) ? why : path_ + ": no such file";
        return false;
    }
    image_ = image.convertToFormat(QImage::Format_Grayscale8);
    count_ = 1;
    return true;
}

PageLoad TPageFile::Load(int index) const {
    if (image_.isNull()) return LoadPageFile(path_, index);
    // The grey copy is passed with Qt's own bytes per line, so padded rows are read at the right
    // offsets.
    MemoryPage page{image_.constBits(), image_.width(), image_.height(),
                    static_cast<std::size_t>(image_.bytesPerLine()), PixelFormat::Grey8};
    return PageFromMemory(page);
}

bool TProbeRunner::CheckFile(const QString& path, TProbeSink& sink, const std::atomic<bool>* stop) {
    TPageFile pages;
    std::string error;
    if (!pages.Open(path, error)) {
        sink.Failed(error);
        return false;
    }
    bool allRead = true;
    sink.FileStarted(path, FileNameLine(path));
    for (int p = 1; p <= pages.Count(); ++p) {
        if (stop && stop->load()) return allRead;
        // Pages are numbered from 1 for the sink and the check, but loaded by 0-based index.
        const PageLoad load = pages.Load(p - 1);
        if (!load.ok()) {
            sink.Failed(load.error);
            allRead = false;
            continue;
        }
        sink.PageLoaded(p, pages.Count(), load.page);
        const TPageCheck result = check_.CheckPage(load.page.view(), p, pages.Count());
        sink.PageChecked(path, p, result, check_.Context());
    }
    sink.FileEnded(path, FileEndLine(path));
    return allRead;
}

QImage PageImage(const PageBitmap& page) {
    if (page.empty() || page.bitDepth != 1) return {};
    QImage image(page.width, page.height, QImage::Format_Mono);
    if (image.isNull()) return {};
    // Bit value 0 is ink in the engine's layout, as it is colour 0 here.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // The smaller stride is copied so neither row is overrun. For example, width 100 needs 13
    // bytes, while Qt pads Format_Mono rows to 16, so with an engine stride of 13 only 13 bytes
    // are copied.
    const std::size_t bytes = std::min(page.stride, static_cast<std::size_t>(image.bytesPerLine()));
    for (int y = 0; y < page.height; ++y)
        std::memcpy(image.scanLine(y), page.paperRow(y), bytes);
    return image;
}

} // namespace pv
