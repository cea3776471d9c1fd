/*
 * Turns how a scan ended into the station's message text and counts the pages of a TIFF file. A
 * complete scan gives an empty message. The other outcomes combine fixed wording with the
 * scanner's error and the number of pages kept.
 */
#include "ScanOutcomeText.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

namespace pv {

namespace {

// Singular only for exactly one page: "1 page", "2 pages", "0 pages".
QString Pages(int n) {
    return n == 1 ? QStringLiteral("1 page") : QString::number(n) + QStringLiteral(" pages");
}

} // namespace

QString ScanOutcomeMessage(const ScanResult& result) {
    switch (result.outcome) {
    case ScanResult::Outcome::Complete:
        return {};
    case ScanResult::Outcome::NoDocuments:
        return kScannerErrorPrefix +
               QStringLiteral(
                   "the document feeder is empty. Nothing was scanned; the last batch is unchanged.");
    case ScanResult::Outcome::Cancelled:
        return result.pages > 0 ? QStringLiteral("Scan cancelled: the page being scanned was dropped; ") +
                                      Pages(result.pages) + QStringLiteral(" scanned before it are kept.")
                                : QStringLiteral("Scan cancelled before a page was scanned.");
    case ScanResult::Outcome::NoDevice:
        return kTwainInterfaceProblem + QStringLiteral(": ") + result.error;
    case ScanResult::Outcome::Failed:
        break;
    }
    // Failed ends here: error "jammed" with 2 pages gives "F3.Scanner Error : jammed. 2 pages
    // scanned before it are kept."; an empty error reads "the scan failed".
    return kScannerErrorPrefix + (result.error.isEmpty() ? QStringLiteral("the scan failed") : result.error) +
           QStringLiteral(". ") +
           (result.pages > 0 ? Pages(result.pages) + QStringLiteral(" scanned before it are kept.")
                             : QStringLiteral("No page was scanned."));
}

int TiffFilePageCount(const QString& path) {
    if (!QFileInfo(path).isFile()) return 0;
    // libtiff's complaints about a damaged file are not ours to print.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Returning non-zero marks the message as handled, so libtiff does not pass it on to its
    // global handlers.
    const auto quiet = [](TIFF*, void*, const char*, const char*, va_list) { return 1; };
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    int pages = 0;
    // A file that libtiff cannot open as a TIFF counts as 0 pages.
    if (TIFF* tif = TIFFOpenExt(QFile::encodeName(path).constData(), "r", options)) {
        // Opening has already read the first directory, so a file that opens counts at least 1.
        // Each further directory read adds a page, and counting stops at the first one that cannot
        // be read.
        do {
            ++pages;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
    }
    TIFFOpenOptionsFree(options);
    return pages;
}

} // namespace pv
