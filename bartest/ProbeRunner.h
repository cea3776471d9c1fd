#pragma once
// The loop over the files of one barprobe run, without a window: each file's pages are read
// straight from the file (TIFF and PNG by their content through the engine's readers, other
// pictures through Qt's image reader), checked in order, and handed to a sink as report text.
// The command-line mode prints what the sink gets; the window appends the same text.

#include <QImage>
#include <QString>

#include <atomic>
#include <string>

#include "BarcodeCheck.h"
#include "PageIO.h"

namespace pv {

// The report lines that frame one file.
std::string FileNameLine(const QString& file);
std::string FileEndLine(const QString& file);

// What a run hands out, in this order per file: the name line, then for each page its
// bitmap (before the check) and its check, then the end line. A file or page that cannot be
// read gives one error text instead and the run goes on with the next.
class TProbeSink {
public:
    virtual ~TProbeSink() = default;
    virtual void FileStarted(const QString& file, const std::string& nameLine) = 0;
    virtual void PageLoaded(int page, int count, const PageBuffer& bitmap) = 0;
    virtual void PageChecked(const QString& file, int page, const TPageCheck& check,
                             const TKCodabar& context) = 0;
    virtual void FileEnded(const QString& file, const std::string& endLine) = 0;
    virtual void Failed(const std::string& error) = 0;
};

// The pages of one file.
class TPageFile {
public:
    // False with `error` set when the file cannot be read.
    bool Open(const QString& path, std::string& error);
    int Count() const { return count_; }
    PageLoad Load(int index) const;

private:
    std::string path_;
    int count_ = 0;
    QImage image_;
};

class TProbeRunner {
public:
    explicit TProbeRunner(TBarcodeCheck& check) : check_(check) {}
    // Checks every page of the file with the check's current settings. Returns false when
    // the file or one of its pages could not be read. A set `stop` ends the file after the
    // page being checked (without its end line).
    bool CheckFile(const QString& path, TProbeSink& sink, const std::atomic<bool>* stop = nullptr);

private:
    TBarcodeCheck& check_;
};

// The page as the engine read it, as a 1-bit picture top row first (black ink on white).
QImage PageImage(const PageBitmap& page);

} // namespace pv
