#pragma once
// Batch decoding: every page of a scan batch (or an image the intake took) is searched for
// barcodes, named by its request number and document type and written into the Decoded
// Directory, or written into the Problems Directory with a sidecar that says what went wrong,
// or dropped as blank. No page is lost: a page that lands in neither folder is logged, kept in
// the batch's record of unfinished pages (UnfinishedBatch.h) and decoded again next time.
//
// Headless: the window and `PageVaneNG --batch` show what it reports. It runs one batch at a
// time on the thread that calls Decode; progress comes as a signal, log lines through the
// log function of its environment.
#include "AliasProfile.h"
#include "PageIO.h"
#include "StationEngines.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

#include <functional>
#include <vector>

namespace pv {

class ImagingLibrary;
struct setupinformation;

// The file code of the document definition whose code label is `label` (without regard to
// case), or an empty text when there is none.
using DocumentFileCodeLookup = std::function<QString(const QString& label)>;

// The document barcodes of the last search of `context`: every accepted text whose third "-"
// field is a page number and whose text before its last "-" is the code label of a document
// definition with a file code. Each becomes the entry text + "=-" + file code + "+" + page (one
// entry a line) and is removed from the context's results. A one-character first field without
// a third field reads as page 1 (the text gets "-1").
QString ExtractDocumentDefinitions(TKCodabar& context, const DocumentFileCodeLookup& fileCodeForLabel);

// What a batch is decoded from.
struct DecodeSource {
    QString file;           // the batch file, or an image the intake took
    bool batchImage = true; // the scan batch of the Scan Directory (not an intake image)
};

// One page's outcome.
struct DecodedPage {
    enum class Outcome { Decoded, Problem, Blank, Failed };
    int page = 1; // from 1
    Outcome outcome = Outcome::Failed;
    QStringList names;   // Decoded: the image's file name, then those written for further barcodes
    QString problemFile; // the problem image's file name (Problem, or a Decoded page whose further
                         // files could not all be written)
    QString text;        // the problem text, or why the page landed nowhere
    int contentHeightCm = 0;
};

struct DecodeBatchResult {
    bool decoded = false;   // pages were decoded (false: the batch was missing, unreadable or too short)
    QString error;          // why no page was decoded; empty for an empty batch
    QString messageCaption; // a message the operator must see, with its caption
    QString message;
    QString summary; // the batch summary of the "Last Scan Batch" label
    int pageCount = 0;
    std::vector<DecodedPage> pages;
    bool stopped = false; // decoding was stopped before every page was reached
    // True when no page was decoded for a reason, or a page landed nowhere.
    bool Failed() const;
};

struct DecodeEnvironment {
    const setupinformation& setup;
    ImagingLibrary& imaging;
    StationEngines& engines;
    DocumentFileCodeLookup fileCodeForLabel;
    TAliasProfile aliasProfile;
    std::function<void(const QString&)> log;
    std::function<QDateTime()> clock; // the time of problem stamps; the local clock when empty
    // When set and true, decoding stops after the page in hand; the pages not reached are
    // recorded as unfinished and decoded the next time.
    const std::atomic<bool>* stop = nullptr;
};

class DecodeImages : public QObject {
    Q_OBJECT
public:
    explicit DecodeImages(DecodeEnvironment environment, QObject* parent = nullptr);

    // Decodes the pages of the source: all of them, or only those the batch's record of
    // unfinished pages names.
    DecodeBatchResult Decode(const DecodeSource& source);

signals:
    // After each page: how many of the pages to decode are done.
    void pageDecoded(int done, int total);
    // The text of the batch label ("Sorting..", the summary, a warning).
    void summaryChanged(const QString& text);

private:
    struct PageWork;
    // `loaded`, when given, is the page already read from the source (it is taken over).
    DecodedPage DecodePage(const DecodeSource& source, int page, bool colour, PageLoad* loaded = nullptr);
    bool LoadDecodingImage(const DecodeSource& source, int page, bool colour, PageLoad& load);
    void SearchPage(PageWork& work);
    DecodedPage Decide(PageWork& work);
    DecodedPage NameSingle(PageWork& work, const QString& request);
    DecodedPage NameSeveral(PageWork& work, QString first);
    // Writes the named page; on success the file name, else the reason in `error`.
    QString WriteNamed(PageWork& work, const QString& request, const QString& sidecar, QString& error);
    DecodedPage Problem(PageWork& work, const QString& problemText, const QStringList& sidecarLines);
    QString ProblemSidecar(const QStringList& resultLines, const QString& problemText,
                           const QString& entries) const;
    QString Summary(double scanHeightMm, double yDpi, int pageCount, const std::vector<int>& heightsCm) const;
    void Log(const QString& line) const;

    DecodeEnvironment env_;
};

} // namespace pv
