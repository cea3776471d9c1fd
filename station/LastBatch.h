#pragma once
// What the last batch tells the next one: "Scan with the settings of the last batch" reads
// the batch file's image information into a TilInfo, and "last.settings.dat" keeps the
// scanner settings list (TtkTwainConfig).
#include "TilInfo.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pv {

class ImagingLibrary;

// The scanner settings list: name=value lines; "XResolution" and "YResolution" read as
// numbers (0 when missing or not a number). Errors are kept as text, never raised.
class TtkTwainConfig {
public:
    bool LoadFromFile(const QString& path);
    bool SaveToFile(const QString& path);
    QString Value(const QString& key) const;
    void SetValue(const QString& key, const QString& value);
    double XResolution() const;
    double YResolution() const;
    QString Error() const { return error_; }
    const QStringList& Lines() const { return lines_; }

private:
    QStringList lines_;
    QString error_;
};

// "Colour Depth 1 bit\r\nColours detected 2 of <count>\r\nResolution <dpi>".
QString LastBatchText(const TilInfo& info);

// The batch information record for a scan without the dialog: the defaults, then what
// `batchFile` says about itself when it exists (resolution, bits, pages, colours, sizes).
// A file that cannot be read logs "Image Info read error <file>" through `storeLog` and,
// with `debug`, the SI-1 line. A file without a resolution scans at 300 dpi.
TilInfo ReadLastBatchSettings(ImagingLibrary& imaging, const QString& batchFile,
                              const std::function<void(const QString&)>& storeLog, bool debug);

} // namespace pv
