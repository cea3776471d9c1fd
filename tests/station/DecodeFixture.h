#pragma once
// A station for decoding tests: a scratch configuration with its folders, the setup loaded
// from it as the station loads it, the real imaging library and generated pages.
#include "DecodeImages.h"
#include "ImagingLibrary.h"
#include "PageCorpus.h"
#include "PageIO.h"
#include "PageSearch.h"
#include "StationEngines.h"
#include "StationFixture.h"
#include "StationStartup.h"
#include "TempDir.h"
#include "WorkFiles.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

namespace pvtest {

// Code 128, Code 39, Codabar and 2 of 5, searching the target area then the whole page,
// turning sideways and upside-down pages upright.
inline constexpr std::uint32_t kDecodeOptions =
    0x10000000u | 0x20000000u | 0x40000000u | 0x80000000u | 0x00800000u | 0x00040000u;

class DecodeStation {
public:
    explicit DecodeStation(const QMap<int, QString>& records = {}) {
        config_ = dir_.folder();
        QStringList lines = StationSetupLines(config_);
        lines = WithRecord(lines, 13, QStringLiteral("1,20"));
        lines = WithRecord(lines, 15, QString::number(kDecodeOptions));
        for (auto it = records.begin(); it != records.end(); ++it)
            lines = WithRecord(lines, it.key(), it.value());
        const QString path = WriteStationSetup(config_, lines);
        const pv::StationSetupLoad load = pv::LoadStationSetup(path, config_, {});
        usable_ = load.usable;
        loadMessage_ = load.message;
        setup_ = load.setup;
        imaging_.SetLibraryFolder(QStringLiteral(PV_BINARY_DIR "/bin"));
    }

    bool usable() const { return usable_; }
    const QString& loadMessage() const { return loadMessage_; }
    pv::setupinformation& setup() { return setup_; }
    pv::ImagingLibrary& imaging() { return imaging_; }
    QString folder(const QString& sub) const { return config_ + sub + QLatin1Char('/'); }
    QString batchFile() const { return setup_.scanDirectory + pv::kBatchFile; }
    QStringList entries(const QString& sub) const {
        return QDir(folder(sub)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    const TempDir& dir() const { return dir_; }

    bool WriteBatch(const std::vector<pv::PageBuffer>& pages, const QString& path = {}) {
        std::vector<const pv::PageBuffer*> pointers;
        for (const pv::PageBuffer& page : pages)
            pointers.push_back(&page);
        std::string error;
        return pv::WriteTiffG4((path.isEmpty() ? batchFile() : path).toStdString(), pointers, &error);
    }

    // Decodes with the real engine and imaging library; label lookups through `labels`.
    pv::DecodeBatchResult Decode(const pv::DecodeSource& source, const QMap<QString, QString>& labels = {},
                                 pv::TAliasProfile alias = {}, std::function<QDateTime()> clock = {}) {
        pv::StationEngines engines;
        pv::InitStationEngines(engines, setup_);
        log_.clear();
        pv::DecodeEnvironment env{setup_,
                                  imaging_,
                                  engines,
                                  [labels](const QString& label) {
                                      for (auto it = labels.begin(); it != labels.end(); ++it)
                                          if (it.key().compare(label, Qt::CaseInsensitive) == 0)
                                              return it.value();
                                      return QString();
                                  },
                                  alias,
                                  [this](const QString& line) { log_ << line; },
                                  std::move(clock)};
        pv::DecodeImages decoder(env);
        return decoder.Decode(source);
    }
    pv::DecodeBatchResult Decode() { return Decode(pv::DecodeSource{batchFile(), true}); }
    const QStringList& log() const { return log_; }

private:
    TempDir dir_;
    QString config_;
    bool usable_ = false;
    QString loadMessage_;
    pv::setupinformation setup_;
    pv::ImagingLibrary imaging_;
    QStringList log_;
};

// A page of `width` x `height` pixels at `dpi` with Code 128 symbols (text, x, y from the top),
// 3-pixel modules, 120 rows tall.
struct DrawnSymbol {
    pv::corpus::Symbology symbology = pv::corpus::Symbology::Code128;
    std::string text;
    int x = 200; // right of the print, which starts at 100
    int y = 100;
};

inline pv::PageBuffer PageWith(const std::vector<DrawnSymbol>& symbols, int width = 1200, int height = 1700,
                               double dpi = 200) {
    pv::PageBuffer page(width, height, dpi, dpi);
    for (const DrawnSymbol& s : symbols)
        pv::corpus::DrawRuns(page, pv::corpus::SymbolRuns(s.symbology, s.text, 3, 8), s.x, s.y, 120);
    // Lines of print in the body and at the foot, so the page has content below its barcodes.
    pv::corpus::Rng rng(7);
    for (int y = height * 38 / 100; y < height * 70 / 100; y += height / 28)
        pv::corpus::DrawTextLine(page, rng, 100, width - 100, y, 14, 2);
    pv::corpus::DrawTextLine(page, rng, 100, width / 2, height - 120, 14, 2);
    page.clearPadding();
    return page;
}

// What a written page holds, read back.
struct WrittenPage {
    int pages = 0;
    int compression = 0;
    int width = 0;
    int height = 0;
    std::string text;     // first text the engine reads in the top 30 percent
    bool forward = false; // that text read left to right
};

inline WrittenPage ReadWritten(const QString& path, const pv::setupinformation& setup) {
    WrittenPage out;
    out.pages = pv::TiffPageCount(path.toStdString());
    if (TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "r")) {
        uint16_t compression = 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        out.compression = compression;
        TIFFClose(tif);
    }
    const pv::PageLoad load = pv::LoadTiffPage(path.toStdString(), 0);
    if (!load.ok()) return out;
    out.width = load.page.width();
    out.height = load.page.height();
    pv::StationEngines engines;
    pv::InitStationEngines(engines, setup);
    const pv::PageBitmap view = load.page.view();
    pv::Search(engines.main, &view, 30);
    const std::vector<std::string> texts = engines.main.Results.PlainTexts();
    if (!texts.empty()) out.text = texts.front();
    for (int slot = 3; slot <= 6; ++slot)
        if (!engines.main.Results.Texts(slot).empty()) {
            out.forward = pv::ResultField(engines.main, slot, 1, 6) == "N";
            break;
        }
    return out;
}

} // namespace pvtest
