#include "BarprobeCli.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

#include "BarcodeCheck.h"
#include "PageIO.h"

namespace pv {
namespace {

// The pages of one file: TIFF (every page) and PNG through the engine's own readers, other
// picture formats (the window also offers bitmaps) through Qt's image reader.
class TPageFile {
public:
    bool Open(const QString& path, std::string& error) {
        path_ = path.toStdString();
        std::string why;
        count_ = PageFileCount(path_, &why);
        if (count_ > 0) return true;
        QImage image(path);
        if (image.isNull()) {
            error = QFileInfo::exists(path) ? why : path_ + ": no such file";
            return false;
        }
        image_ = image.convertToFormat(QImage::Format_Grayscale8);
        count_ = 1;
        return true;
    }
    int Count() const { return count_; }
    PageLoad Load(int index) const {
        if (image_.isNull()) return LoadPageFile(path_, index);
        MemoryPage page{image_.constBits(), image_.width(), image_.height(),
                        static_cast<std::size_t>(image_.bytesPerLine()), PixelFormat::Grey8};
        return PageFromMemory(page);
    }

private:
    std::string path_;
    int count_ = 0;
    QImage image_;
};

bool ParseSymbologies(const QString& list, TCheckSettings& s) {
    s.Code25 = s.Code39 = s.Codabar = s.Code128 = false;
    for (const QString& name : list.split(',', Qt::SkipEmptyParts)) {
        const QString n = name.trimmed().toLower();
        if (n == "code25")
            s.Code25 = true;
        else if (n == "code39")
            s.Code39 = true;
        else if (n == "codabar")
            s.Codabar = true;
        else if (n == "code128")
            s.Code128 = true;
        else if (n != "none")
            return false;
    }
    return true;
}

QJsonObject PageJson(const QString& file, int page, const TPageCheck& check, const TKCodabar& c) {
    QJsonObject texts;
    for (std::size_t i = 0; i < check.Texts.size(); ++i) {
        QJsonArray list;
        for (const std::string& t : check.Texts[i])
            list.append(QString::fromStdString(t));
        texts.insert(QString::fromLatin1(kSlotHeadings[i]), list);
    }
    QJsonObject measures{
        {"ImageWidth", c.ImageWidth},           {"ImageHeight", c.ImageHeight},
        {"FirstContentRow", c.FirstContentRow}, {"SecondContentRow", c.SecondContentRow},
        {"LeftMargin", c.LeftMargin},           {"RightMargin", c.RightMargin},
        {"LastContentRow", c.LastContentRow},   {"SkewAngle", c.SkewAngle},
        {"AspectRatio", c.AspectRatio},         {"Coverage", c.Coverage},
    };
    QJsonObject object{{"file", file},         {"page", page},
                       {"texts", texts},       {"message", QString::fromStdString(check.Message)},
                       {"measures", measures}, {"milliseconds", check.Milliseconds}};
    if (c.DetectDocument) {
        QJsonArray lines;
        for (const std::string& line : check.Signatures)
            lines.append(QString::fromStdString(line));
        object.insert("signatures", lines);
    }
    if (check.Compared)
        object.insert("comparison", QJsonObject{{"similarity", check.Similarity}, {"skips", check.Skips}});
    return object;
}

} // namespace

int RunBarprobeCli(const QStringList& arguments, std::ostream& out, std::ostream& err) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Checks the barcodes of every page of each file with the barcode engine.");
    parser.addHelpOption();
    parser.addOption({"cli", "Run without a window."});
    parser.addOption({"json", "Print one JSON object per page instead of the report text."});
    TCheckSettings settings;
    for (const TSettingRange& r : SettingRanges())
        parser.addOption({QString::fromLatin1(r.Name),
                          QString("%1 to %2 (default %3).").arg(r.Low).arg(r.High).arg(settings.*(r.Field)),
                          "n"});
    parser.addOption({"symbologies",
                      "Symbologies to read: code25, code39, codabar, code128 or none (default code128).",
                      "list"});
    const struct {
        const char* name;
        bool TCheckSettings::*field;
        const char* help;
    } switches[] = {
        {"drop-leading-zeros", &TCheckSettings::DropLeadingZeros, "Drop Leading Zeros (Code 25)."},
        {"use-check-digit", &TCheckSettings::UseCheckDigit, "Use Check Digit."},
        {"stop-on-first", &TCheckSettings::StopOnFirstValid, "Stop on First Valid."},
        {"create-images", &TCheckSettings::CreateImages, "Create Images (no effect)."},
        {"document-detection", &TCheckSettings::DocumentDetection, "Perform Document Detection."},
        {"compare-previous", &TCheckSettings::CompareWithPrevious, "Compare Document with Previous."},
        {"partial", &TCheckSettings::ShowPartialDecodes, "Show Partial Barcode decodes."},
    };
    for (const auto& sw : switches)
        parser.addOption({sw.name, sw.help});
    parser.addPositionalArgument("FILE", "TIFF, PNG or other picture files.", "FILE...");

    if (!parser.parse(QStringList{"barprobe"} + arguments)) {
        err << "barprobe: " << parser.errorText().toStdString() << '\n';
        return 2;
    }
    if (parser.isSet("help")) {
        out << parser.helpText().toStdString();
        return 0;
    }
    for (const TSettingRange& r : SettingRanges()) {
        if (!parser.isSet(r.Name)) continue;
        bool ok = false;
        settings.*(r.Field) = parser.value(r.Name).toInt(&ok);
        if (!ok) {
            err << "barprobe: --" << r.Name << " needs a whole number\n";
            return 2;
        }
    }
    const std::string rangeError = CheckSettingRanges(settings);
    if (!rangeError.empty()) {
        err << "barprobe: " << rangeError << '\n';
        return 2;
    }
    if (parser.isSet("symbologies") && !ParseSymbologies(parser.value("symbologies"), settings)) {
        err << "barprobe: unknown symbology in \"" << parser.value("symbologies").toStdString() << "\"\n";
        return 2;
    }
    for (const auto& sw : switches)
        settings.*(sw.field) = parser.isSet(sw.name);
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        err << "barprobe: no file given\n" << parser.helpText().toStdString();
        return 2;
    }

    const bool json = parser.isSet("json");
    TBarcodeCheck check(settings);
    int status = 0;
    for (const QString& file : files) {
        TPageFile pages;
        std::string error;
        if (!pages.Open(file, error)) {
            err << "barprobe: " << error << '\n';
            status = 2;
            continue;
        }
        if (!json) out << file.toStdString() << '\n';
        for (int p = 1; p <= pages.Count(); ++p) {
            const PageLoad load = pages.Load(p - 1);
            if (!load.ok()) {
                err << "barprobe: " << load.error << '\n';
                status = 2;
                continue;
            }
            const TPageCheck result = check.CheckPage(load.page.view(), p, pages.Count());
            if (json)
                out << QJsonDocument(PageJson(file, p, result, check.Context()))
                           .toJson(QJsonDocument::Compact)
                           .toStdString()
                    << '\n';
            else
                out << result.Report;
        }
        if (!json) out << "--END OF FILE " << file.toStdString() << " --\n";
    }
    out.flush();
    return status;
}

} // namespace pv
