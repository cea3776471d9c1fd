/*
 * Reads and writes a key=value scanner settings list, and builds the last-batch record from a
 * batch file's image information. TtkTwainConfig keeps the file's non-empty lines in lines_ in
 * file order. LoadFromFile, Value, SetValue and SaveToFile all work on that one list, so a save
 * writes back what was loaded plus any changes. ReadLastBatchSettings fills a TilInfo from
 * ReadImageInformationResult and ends with its summary text from LastBatchText.
 */
#include "LastBatch.h"

#include "AtomicFile.h"
#include "ImagingLibrary.h"
#include "ImagingResult.h"

#include <QFile>
#include <QFileInfo>

namespace pv {

namespace {

// Text that is not a number after trimming counts as 0: " 300 " gives 300, and "abc" gives 0.
double Number(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

} // namespace

bool TtkTwainConfig::LoadFromFile(const QString& path) {
    error_.clear();
    // A missing file is not an error: the result is false with Error() left empty.
    if (!QFileInfo::exists(path)) return false;
    QString error;
    const std::optional<QByteArray> bytes = ReadFileBytes(path, &error);
    if (!bytes) {
        error_ = error;
        return false;
    }
    // The old lines are dropped only after a successful read, so a failed load keeps the list it
    // had.
    lines_.clear();
    for (QString line : QString::fromLatin1(*bytes).split(QLatin1Char('\n'))) {
        // LF and CRLF files load the same way; blank lines, including the one after a final
        // newline, are not kept.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (!line.isEmpty()) lines_ << line;
    }
    return true;
}

bool TtkTwainConfig::SaveToFile(const QString& path) {
    error_.clear();
    const AtomicWriteResult written =
        WriteFileAtomic(path, (lines_.join(QStringLiteral("\r\n")) + "\r\n").toLatin1());
    if (!written.ok) error_ = written.error;
    return written.ok;
}

QString TtkTwainConfig::Value(const QString& key) const {
    for (const QString& line : lines_) {
        // Only the first '=' splits a line, and eq > 0 skips lines with no key, so a value may
        // itself hold '='. For example, "xresolution=300" answers "XResolution" with "300"; no
        // match gives an empty string.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return {};
}

void TtkTwainConfig::SetValue(const QString& key, const QString& value) {
    for (QString& line : lines_) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).compare(key, Qt::CaseInsensitive) == 0) {
            // Only the first matching line changes, and it takes the caller's spelling of the key;
            // later duplicates stay as they were.
            line = key + QLatin1Char('=') + value;
            return;
        }
    }
    lines_ << key + QLatin1Char('=') + value;
}

double TtkTwainConfig::XResolution() const {
    return Number(Value(QStringLiteral("XResolution")));
}

double TtkTwainConfig::YResolution() const {
    return Number(Value(QStringLiteral("YResolution")));
}

QString LastBatchText(const TilInfo& info) {
    return QStringLiteral("Colour Depth ") + QString::number(info.colourDepth) + QStringLiteral(" bit") +
           QStringLiteral("\r\n") + QStringLiteral("Colours detected ") +
           QString::number(info.coloursDetected) + QStringLiteral(" of ") +
           QString::number(info.colourCount) + QStringLiteral("\r\n") + QStringLiteral("Resolution ") +
           QString::number(info.yResolution);
}

TilInfo ReadLastBatchSettings(ImagingLibrary& imaging, const QString& batchFile,
                              const std::function<void(const QString&)>& storeLog, bool debug) {
    // A missing file leaves every field but the name at its TilInfo default.
    TilInfo info;
    info.batchFileName = batchFile;
    if (QFileInfo::exists(batchFile)) {
        TImageFormatInfo image{};
        const Result read = ReadImageInformationResult(imaging, batchFile, image);
        if (!read) {
            if (storeLog) {
                storeLog(QStringLiteral("Image Info read error ") + batchFile);
                if (debug)
                    storeLog(QStringLiteral("SI-1 Unable to obtain Image info on ") + batchFile +
                             QStringLiteral("error code ") + QString::number(image.ResultCode));
            }
        } else {
            // A file without a resolution scans at the default, never at 0 dpi.
            if (image.YResolution > 0) info.yResolution = static_cast<int>(image.YResolution);
            // Falls back to the vertical value, so a file with only YResolution 200 gets 200 for
            // both.
            info.xResolution = image.XResolution > 0 ? static_cast<int>(image.XResolution) : info.yResolution;
            info.bitsPerPixel = image.BitsPerPixel;
            info.pageCount = image.PageCount;
            if (image.PageCount > 1) info.useFeeder = true;
            // 1 << bits for 1 to 30 bits: 8 gives 256 and 24 gives 16777216. 0 bits, or 31 and up,
            // give 0, so the int shift never runs past its width.
            info.colourCount =
                image.BitsPerPixel > 0 && image.BitsPerPixel < 31 ? (1 << image.BitsPerPixel) : 0;
            info.width = image.Width;
            info.height = image.Height;
            info.compression = image.Compression;
            // Pixels divided by dots per inch, times 2.54 cm per inch: 2480 pixels at 300 dpi give
            // about 21.0 cm.
            info.widthCm = double(image.Width) / info.yResolution * 2.54;
            info.heightCm = double(image.Height) / info.yResolution * 2.54;
            info.readFromFile = true;
            info.size = QFileInfo(batchFile).size();
        }
    }
    // Set on every path, whether the file was read or not.
    info.lastBatchText = LastBatchText(info);
    return info;
}

} // namespace pv
