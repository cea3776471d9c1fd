/*
 * Command-line front end of the barcode probe: parses the arguments, then runs one TProbeRunner
 * over each file with a single TBarcodeCheck and prints through a sink. The sink writes either the
 * plain report text, with each file's name and end lines, or one compact JSON object per page and
 * nothing else. Errors of any file go to the error stream and set exit status 2 without stopping
 * the remaining files.
 */
#include "BarprobeCli.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

#include "BarcodeCheck.h"
#include "ProbeRunner.h"
#include "ProbeSettings.h"

namespace pv {
namespace {

// JSON of one page: accepted texts keyed by slot heading in the order of check.Texts, page
// measures from the context, and signatures only when the context had document detection on,
// comparison only when CheckPage compared.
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

// Prints the report text (or one JSON object per page) and the errors of a run.
class TCliSink : public TProbeSink {
public:
    // In JSON mode the file name and end lines are left out so the output stays one JSON object
    // per line.
    TCliSink(bool json, std::ostream& out, std::ostream& err) : json_(json), out_(out), err_(err) {}
    void FileStarted(const QString&, const std::string& nameLine) override {
        if (!json_) out_ << nameLine;
    }
    // Page pictures are not needed without a window.
    void PageLoaded(int, int, const PageBuffer&) override {}
    void PageChecked(const QString& file, int page, const TPageCheck& check,
                     const TKCodabar& context) override {
        if (json_)
            out_ << QJsonDocument(PageJson(file, page, check, context))
                        .toJson(QJsonDocument::Compact)
                        .toStdString()
                 << '\n';
        else
            out_ << check.Report;
    }
    void FileEnded(const QString&, const std::string& endLine) override {
        if (!json_) out_ << endLine;
    }
    // Errors go to the error stream in both modes, with the program name as prefix.
    void Failed(const std::string& error) override { err_ << "barprobe: " << error << '\n'; }

private:
    bool json_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace

// Exit status 2 on bad arguments, on no files, or when any file fails; help prints the help text
// and returns 0.
int RunBarprobeCli(const QStringList& arguments, std::ostream& out, std::ostream& err) {
    TProbeArguments parsed;
    std::string error;
    if (!ParseProbeArguments(arguments, parsed, error)) {
        err << "barprobe: " << error << '\n';
        return 2;
    }
    if (parsed.Help) {
        out << parsed.HelpText.toStdString();
        return 0;
    }
    if (parsed.Files.isEmpty()) {
        err << "barprobe: no file given\n" << parsed.HelpText.toStdString();
        return 2;
    }
    // One check object serves every file, so the comparison with the previous page reaches across
    // files.
    TBarcodeCheck check(parsed.Settings);
    TProbeRunner runner(check);
    TCliSink sink(parsed.Json, out, err);
    int status = 0;
    for (const QString& file : parsed.Files)
        if (!runner.CheckFile(file, sink)) status = 2;
    out.flush();
    return status;
}

} // namespace pv
