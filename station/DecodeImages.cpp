/*
 * Decodes a scanned batch page by page. Decode checks the file through the imaging library and
 * counts its pages, and it rejects a scan shorter than the minimum document height. It then picks
 * the pages to do: only those an earlier run recorded as unfinished, when there are any. For each
 * page, DecodePage loads a decoding image, SearchPage runs the barcode engine upright and then
 * sideways, and Decide sorts the findings into blank, problem or named pages. NameSingle and
 * NameSeveral write to the Decoded Directory; Problem writes to the Problems Directory, and when
 * that also fails the page is recorded for the next run.
 */
#include "DecodeImages.h"

#include "DocumentTypes.h"
#include "ImageNaming.h"
#include "ImagingLibrary.h"
#include "PageFiles.h"
#include "PageSearch.h"
#include "ProblemSidecar.h"
#include "SetupInformation.h"
#include "SidecarFiles.h"
#include "StationSetup.h"
#include "StringManip.h"
#include "UnfinishedBatch.h"
#include "WorkFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace pv {

namespace {

const QString kScanFailed = QStringLiteral("The Scan job failed.  You must re-scan the last batch.");
const QString kDecodeFailed =
    QStringLiteral("The decode Image process failed.  You must re-do the last batch.");
const QString kCrLf = QStringLiteral("\r\n");

// The sideways search turns the page a quarter counter-clockwise: a page fed turned clockwise
// then reads upright. The page writer turns it the same way, so that it is written upright;
// a page fed turned the other way reads right to left after the search turn and gets a half
// turn more. Both in the writer's degrees (clockwise positive).
constexpr int kSidewaysSearchTurn = -90;
constexpr int kSidewaysWriteTurn = -90;

// Engine texts are byte strings; Latin-1 maps each byte to one character, so no byte is lost or
// rejected.
QString Text(const std::string& engineText) {
    return QString::fromLatin1(engineText.data(), static_cast<qsizetype>(engineText.size()));
}

// A turn in the range -90 .. 180.
int NormalTurn(int degrees) {
    // Examples: 270 becomes -90, -270 becomes 90, -180 becomes 180, and 180 stays 180.
    degrees %= 360;
    if (degrees > 180) degrees -= 360;
    if (degrees <= -180) degrees += 360;
    return degrees;
}

// Rounds to `significant` digits, as a fixed-notation figure with a precision would.
double RoundSignificant(double value, int significant) {
    // Zero, infinities and NaN pass through unchanged, as log10 cannot give them a magnitude.
    if (value == 0 || !std::isfinite(value)) return value;
    // magnitude is the count of digits before the point. For 29.7 it is 2, so with 4 significant
    // digits the scale is 100 and 29.7 stays 29.70; for 0.05 it is -1.
    const double magnitude = std::floor(std::log10(std::fabs(value))) + 1;
    const double scale = std::pow(10.0, significant - magnitude);
    return std::round(value * scale) / scale;
}

} // namespace

QString ExtractDocumentDefinitions(TKCodabar& context, const DocumentFileCodeLookup& fileCodeForLabel) {
    QStringList entries;
    for (int slot = 2; slot <= kResultSlots; ++slot) {
        const TSlotTexts texts = context.Results.Texts(slot); // a copy: texts are removed on the way
        for (const std::string& stored : texts) {
            const std::string asRead = StripDirectionMarks(stored);
            // In the Codabar slot the entry text comes from StripCodabarLetters; in every slot,
            // the text passed to Remove is the stored text after StripDirectionMarks.
            QString text = Text(slot == kSlotCodabar ? StripCodabarLetters(stored) : asRead);
            text.remove(QLatin1Char(' '));
            const QStringList fields = text.split(QLatin1Char('-'));
            QString page = fields.size() >= 3 ? fields[2] : QString();
            // A text with no third field whose first field is one character is taken as page 1:
            // "A-42" becomes "A-42-1" with page "1". Any other text without a page is skipped.
            if (page.isEmpty() && fields[0].size() == 1) {
                page = QStringLiteral("1");
                text += QStringLiteral("-1");
            }
            if (page.isEmpty()) continue;
            // The label is everything before the last dash, "A-42" in the example; a lookup that
            // gives no file code drops the text.
            const QString label = text.left(text.lastIndexOf(QLatin1Char('-')));
            const QString fileCode = fileCodeForLabel ? fileCodeForLabel(label) : QString();
            if (fileCode.isEmpty()) continue;
            // An entry reads text=-fileCode+page, such as "A-42-1=-X+1" for file code X; Decide
            // later takes what follows '=' as the document suffix.
            entries << text + QStringLiteral("=-") + fileCode + QLatin1Char('+') + page;
            // Only texts that made an entry leave the results; skipped texts stay behind for
            // naming.
            context.Results.Remove(asRead);
        }
    }
    return entries.join(kCrLf);
}

bool DecodeBatchResult::Failed() const {
    // A batch error, or any page that landed nowhere, makes the whole batch failed.
    if (!error.isEmpty()) return true;
    for (const DecodedPage& page : pages)
        if (page.outcome == DecodedPage::Outcome::Failed) return true;
    return false;
}

// One page on its way: the decoding image, the search's findings and what naming needs.
struct DecodeImages::PageWork {
    // Points at the caller's DecodeSource, which is used only while the page is decoded.
    const DecodeSource* source = nullptr;
    int page = 0; // from 0
    PageLoad image;
    double yDpi = 0;
    QStringList entries;     // document barcode entries
    QStringList resultLines; // the six Results as they stood (problem sidecar lines 1 to 6)
    QString suffix;          // document suffix
    QString tag;             // the document type's tag for the name
    int rotation = 0;        // of the written page, clockwise
    // Edges measured from the page's left and top, handed to the page writer; an empty crop writes
    // the page whole.
    PageCrop crop;
    // Content height in whole centimetres, truncated; Summary groups pages by it.
    int contentHeightCm = 0;
};

DecodeImages::DecodeImages(DecodeEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

void DecodeImages::Log(const QString& line) const {
    if (env_.log) env_.log(line);
}

DecodeBatchResult DecodeImages::Decode(const DecodeSource& source) {
    DecodeBatchResult result;
    const setupinformation& setup = env_.setup;
    // Progress goes out by signals: summaryChanged at the start and end, and pageDecoded after
    // each page, with the pages done and the pages to do.
    emit summaryChanged(QStringLiteral("Sorting.."));

    // A batch image reports a failed scan with a caption and message to show; a single file only
    // logs that decoding failed. Both set the error with the reason.
    const auto refuse = [&](const QString& why) {
        if (source.batchImage) {
            result.messageCaption = QStringLiteral("PageVaneNG");
            result.message = kScanFailed;
            result.error = kScanFailed + QLatin1Char(' ') + why;
        } else {
            Log(kDecodeFailed);
            result.error = kDecodeFailed + QLatin1Char(' ') + why;
        }
        return result;
    };
    // Checked first, so a missing file gives a plain text rather than an imaging-library error.
    if (!QFileInfo(source.file).isFile())
        return refuse(QStringLiteral("(%1 does not exist)").arg(source.file));

    // The page writer reads the file through the imaging library: without it no page can land.
    TImageFormatInfo info{};
    env_.imaging.ReadImageInformation(source.file, info);
    // kNotLoaded is told apart so that the text names the missing library instead of giving an
    // image error.
    if (info.ResultCode != 0) {
        const QString why =
            info.ResultCode == ImagingLibrary::kNotLoaded
                ? QStringLiteral("(the imaging library %1 is not loaded)")
                      .arg(ImagingLibrary::kLibraryFileName)
                : QStringLiteral("(%1: %2)").arg(source.file, ImagingErrorText(info.ResultCode));
        Log(kScanFailed + QLatin1Char(' ') + why);
        result.messageCaption = QStringLiteral("PageVaneNG");
        result.message = kScanFailed;
        result.error = kScanFailed + QLatin1Char(' ') + why;
        return result;
    }
    // The setup caps the depth: a 24-bit page with a 1-bit setting decodes as black-and-white.
    const int depth = std::min<int>(info.BitsPerPixel, setup.colourDepthBits);
    const bool colour = depth > 1;
    // Only a batch image or a .tif file is counted for pages; any other file is taken as one page
    // without counting.
    const bool onePage =
        !source.batchImage && !source.file.endsWith(QStringLiteral(".tif"), Qt::CaseInsensitive);

    std::string error;
    const int pageCount = onePage ? 1 : PageFileCount(source.file.toStdString(), &error);
    // A negative count means the file could not be read. Zero pages is not an error: it returns
    // before decoded is set.
    if (pageCount < 0) {
        result.messageCaption = QStringLiteral("PageVaneNG");
        result.message = kScanFailed;
        result.error = kScanFailed + QStringLiteral(" (") + QString::fromStdString(error) + QLatin1Char(')');
        return result;
    }
    result.pageCount = pageCount;
    if (pageCount == 0) return result;
    PageLoad first = LoadPageFile(source.file.toStdString(), 0);
    if (!first.ok() || first.page.empty()) {
        result.messageCaption = QStringLiteral("PageVaneNG");
        result.message = kScanFailed;
        result.error =
            kScanFailed + QStringLiteral(" (") + QString::fromStdString(first.error) + QLatin1Char(')');
        return result;
    }
    const double yDpi = first.page.yDpi();
    // Height in millimetres: 3300 rows at 300 dpi make 11 inches, which is 279.4 mm.
    const double scanHeightMm = yDpi > 0 ? first.page.height() / yDpi * 25.4 : 0;

    // A scan shorter than the shortest document was cut off by the scanner's page size.
    if (setup.options().has(BarcodeOption::SearchWholeDocumentAndCrop) && yDpi > 0 &&
        setup.minimumDocHeight > scanHeightMm) {
        // Both heights are truncated to whole centimetres for the message, so 279.4 mm shows as
        // 27cm.
        const int scanCm = static_cast<int>(scanHeightMm / 10);
        const int minimumCm = setup.minimumDocHeight / 10;
        result.messageCaption = QStringLiteral("SCANNER SIZE PROBLEM");
        result.message =
            QStringLiteral(
                "WARNING!!!! SCAN SIZE IS SMALLER THAN MINIMUM.\r\nScan height on this scan was ") +
            QString::number(scanCm) + QStringLiteral("cm.\r\n") +
            QStringLiteral("Pages longer than this might have been truncated.") +
            QStringLiteral("Please change the scan size back to ") + QString::number(minimumCm) +
            QStringLiteral("cm and then re-scan these documents");
        result.summary = QStringLiteral("Reset Scanner height to ") + QString::number(minimumCm) +
                         QStringLiteral("cm before scanning again.");
        result.error =
            QStringLiteral(
                "The scan is %1 mm high, shorter than the Minimum Doc height of %2 mm; no page was decoded.")
                .arg(static_cast<int>(scanHeightMm))
                .arg(setup.minimumDocHeight);
        emit summaryChanged(result.summary);
        return result;
    }

    // Only the pages an earlier run could not place, when it recorded any.
    std::vector<int> pages;
    QString recordError;
    // A recorded list replaces the full page range. Numbers past the current count are dropped, so
    // a shorter file cannot send a page out of range.
    if (const auto recorded = ReadUnfinishedPages(source.file, &recordError)) {
        for (const int page : *recorded)
            if (page <= pageCount) pages.push_back(page);
        Log(QStringLiteral("Decoding the unfinished pages of %1 again: %2 of %3.")
                .arg(source.file)
                .arg(pages.size())
                .arg(pageCount));
    } else if (!recordError.isEmpty()) {
        // A record that gives a read error stops the batch, rather than decoding every page again.
        result.error = QStringLiteral("The record of unfinished pages cannot be read: ") + recordError;
        Log(result.error);
        return result;
    } else {
        for (int page = 1; page <= pageCount; ++page)
            pages.push_back(page);
    }

    std::vector<int> heights;
    std::vector<int> unfinished;
    int done = 0;
    for (const int page : pages) {
        // The stop flag is checked before each page, so a page already begun always finishes.
        if (env_.stop && env_.stop->load()) {
            // The pages not reached stay in the batch's record and are decoded next time.
            result.stopped = true;
            // done counts the pages handled so far, so the pages left start at that index.
            for (auto rest = pages.begin() + done; rest != pages.end(); ++rest)
                unfinished.push_back(*rest);
            Log(QStringLiteral("Decoding of %1 was stopped; %2 page(s) are left for the next time.")
                    .arg(source.file)
                    .arg(pages.end() - (pages.begin() + done)));
            break;
        }
        // The first page was read above: a black-and-white batch decodes it as read rather
        // than reading it a second time (one read less for each single-page batch).
        const bool firstAsRead = page == 1 && !colour && !first.page.empty();
        // page counts from 1 here and from 0 in DecodePage and after.
        DecodedPage decoded = DecodePage(source, page - 1, colour, firstAsRead ? &first : nullptr);
        // first is emptied once page 1 is done, so its bitmap is not kept for the rest of the
        // batch.
        if (firstAsRead) first = PageLoad{};
        // Only Failed pages go into the record; Problem and Blank pages are settled.
        if (decoded.outcome == DecodedPage::Outcome::Failed) unfinished.push_back(page);
        heights.push_back(decoded.contentHeightCm);
        result.pages.push_back(std::move(decoded));
        emit pageDecoded(++done, static_cast<int>(pages.size()));
    }
    // The record is written after every run, stopped or not, with the pages still to do.
    if (const QString why = WriteUnfinishedPages(source.file, unfinished); !why.isEmpty())
        Log(QStringLiteral("F45.The unfinished pages of %1 cannot be recorded: %2").arg(source.file, why));

    // decoded is set even when pages failed or decoding stopped; Failed() and stopped tell those
    // apart.
    result.decoded = true;
    result.summary = Summary(scanHeightMm, yDpi, pageCount, heights);
    emit summaryChanged(result.summary);
    return result;
}

bool DecodeImages::LoadDecodingImage(const DecodeSource& source, int page, bool colour, PageLoad& load) {
    const QString scanDirectory = env_.setup.scanDirectory;
    // A colour page is converted in memory to a one-page monochrome TIFF, saved in the Scan
    // Directory and read back. Any failure on that path falls through to reading the page as it
    // is.
    if (colour && env_.imaging.IsLoaded()) {
        try {
            QFile in(source.file);
            QBuffer converted;
            converted.open(QIODevice::WriteOnly);
            // Starts as kNotLoaded, so a file that cannot be opened is logged like a failed
            // conversion.
            std::int32_t code = ImagingLibrary::kNotLoaded;
            if (in.open(QIODevice::ReadOnly))
                code = env_.imaging.ConvertStreamToTiff(in, converted, 1, page, 0, 0);
            if (code != 0) {
                Log(QStringLiteral("F20.DecodeImage convert to MONO failed, using alternate"));
            } else if (scanDirectory != QLatin1String(kDriveDisabled)) {
                const QString mono = scanDirectory + kMonochromeFile;
                if (WriteFileAtomic(mono, converted.data()).ok) {
                    // The monochrome file holds only the converted page, so it is read at index 0.
                    load = LoadTiffPage(mono.toStdString(), 0);
                    if (load.ok() && !load.page.empty()) return true;
                }
            }
        } catch (const std::exception& e) {
            Log(QStringLiteral("F22.DecodeImage convert to MONO caused exception: ") +
                QString::fromLocal8Bit(e.what()));
        }
    }
    load = LoadPageFile(source.file.toStdString(), page);
    return load.ok() && !load.page.empty();
}

DecodedPage DecodeImages::DecodePage(const DecodeSource& source, int page, bool colour, PageLoad* loaded) {
    PageWork work;
    work.source = &source;
    work.page = page;
    // Any exception from loading, searching or naming becomes a problem page with empty result
    // lines, so one bad page does not end the batch.
    try {
        // A page Decode has already loaded is taken over rather than read again.
        if (loaded)
            work.image = std::move(*loaded);
        else if (!LoadDecodingImage(source, page, colour, work.image))
            return Problem(
                work, QStringLiteral("The page cannot be read: ") + QString::fromStdString(work.image.error),
                QStringList(kResultSlots, QString()));
        work.yDpi = work.image.page.yDpi();
        SearchPage(work);
        return Decide(work);
    } catch (const std::exception& e) {
        const QString why = QStringLiteral("Decoding the page failed: ") + QString::fromLocal8Bit(e.what());
        Log(why);
        return Problem(work, why, QStringList(kResultSlots, QString()));
    }
}

void DecodeImages::SearchPage(PageWork& work) {
    const setupinformation& setup = env_.setup;
    const OptionsWord options = setup.options();
    TKCodabar& main = env_.engines.main;
    TKCodabar& rotated = env_.engines.rotated;
    main.PageNumber = work.page;

    // The expected document type tells how much of the page's top to search first.
    int expected = -1;
    // The page's height picks the nearest document type, unless the whole document is searched and
    // cropped anyway. With no type, the whole page is searched.
    if (!options.has(BarcodeOption::SearchWholeDocumentAndCrop) && work.yDpi > 0)
        if (const auto units = DocumentHeightUnits(work.image.page.height(), qRound64(work.yDpi)))
            expected = NearestDocumentType(*units, setup);
    const int percent = expected < 0 || options.searchWholeDocument()
                            ? 100
                            : setup.documentTypes[static_cast<std::size_t>(expected)].targetZone;

    // Both engines start each page upright and not reversed, since they keep these fields from the
    // previous page.
    for (TKCodabar* context : {&main, &rotated}) {
        context->Rotation = 0;
        context->Reversed = false;
        context->UsePatterns = !setup.requireDocumentDetection;
    }
    const PageBitmap view = work.image.page.view();
    std::string report = Search(main, &view, percent);
    const bool targetOnly = options.has(BarcodeOption::SearchTargetAreaOnly);
    // A miss in the target zone is searched again over the whole page, unless the setup limits the
    // search to the target area.
    if (ResultCount(main) == 0 && percent != 100 && !targetOnly) report = Search(main, &view, 100);

    // Zeroed even when no sideways search runs, so Decide's partial-barcode check never sees a
    // count from an earlier page.
    rotated.StopsFound = 0;
    rotated.PageNumber = main.PageNumber;
    if (ResultCount(main) == 0 && !targetOnly) {
        // With four or more stops found upright, the page is taken as upright and is not turned.
        if (main.StopsFound < 4) {
            report += " as scanned. Rotate..";
            const PageBuffer turned = TurnedPage(work.image.page, kSidewaysSearchTurn);
            const PageBitmap turnedView = turned.view();
            report += Search(rotated, &turnedView, 100);
            // A sideways read counts when it gives a result or more than three stops. Its results
            // move to the main engine with Rotation -90, which Decide turns into the write turn.
            if (ResultCount(rotated) > 0 || rotated.StopsFound > 3) {
                if (rotated.StopsFound > 3) report += " in Rotated image.";
                report += " Image assumed to be sideways.";
                CopyResults(main, rotated.Results.All());
                main.Reversed = rotated.Reversed;
                main.Rotation = -90;
            } else {
                report += " in image.";
            }
        } else {
            report += " as scanned. There are Valid Stops - no Rotation performed";
        }
    }
    Log(Text(report));
}

DecodedPage DecodeImages::Decide(PageWork& work) {
    const setupinformation& setup = env_.setup;
    const OptionsWord options = setup.options();
    TKCodabar& main = env_.engines.main;

    // Document barcodes leave the results here: they name the document, not the request.
    const QString entries = ExtractDocumentDefinitions(main, env_.fileCodeForLabel);
    work.entries = entries.split(kCrLf, Qt::SkipEmptyParts);
    enum class DocumentState { Clear, Multiple, None, LinkedMissing };
    // Two or more document entries make the state Multiple; no entry, when detection is required,
    // makes it None.
    DocumentState state = work.entries.size() >= 2                                   ? DocumentState::Multiple
                          : setup.requireDocumentDetection && work.entries.isEmpty() ? DocumentState::None
                                                                                     : DocumentState::Clear;

    for (int slot = 1; slot <= kResultSlots; ++slot)
        work.resultLines << Text(main.Results.SlotText(slot));
    int rotation = 0;
    // Each non-empty slot sets rotation afresh, so the last one decides. A sideways page turns
    // -90, and a "Y" from ResultField for the slot adds a half turn, giving 90 after NormalTurn.
    for (int slot = 1; slot <= kResultSlots; ++slot)
        if (!main.Results.Texts(slot).empty())
            rotation = (main.Rotation == -90 ? kSidewaysWriteTurn : 0) +
                       (ResultField(main, slot, 1, 6) == "Y" ? 180 : 0);
    rotation = NormalTurn(rotation);

    QString problem;
    // Without automatic inversion, a turned page is refused: the results and result lines are
    // cleared and it is written unturned, ending as a problem unless it is blank.
    if (rotation != 0 && !options.automaticallyInvert()) {
        problem = Text(ResultText(main)) + QStringLiteral("\r\nImage Inverted.");
        work.resultLines.clear();
        ClearResults(main);
        rotation = 0;
    }
    work.rotation = rotation;

    // Unless the page is cropped to its content, it is written whole from its first row.
    if (!(options.has(BarcodeOption::SearchWholeDocumentAndCrop) && !options.stopAfterFirstBarcode())) {
        main.FirstContentRow = 1;
        main.SecondContentRow = 1;
        main.LeftMargin = 0;
        main.RightMargin = 0;
    }
    // The suffix is what follows '=' in the first entry, such as "-X+1" from "A-42-1=-X+1".
    work.suffix = work.entries.isEmpty() ? QString() : TextAfter(work.entries.first(), QStringLiteral("="));
    main.UsePatterns = !setup.requireDocumentDetection;

    // Row numbers count from the bottom of the bitmap: these are distances from the top edge.
    const int bottomRow = options.deskewLeavesRemnant() ? main.FirstContentRow : main.SecondContentRow;
    // deskewLeavesRemnant takes FirstContentRow as the bottom edge instead of SecondContentRow.
    // Example: a 2550 by 3300 image with content rows 3000 down to 200 and margins 50 and 60 gives
    // left 50, top 300, right 2490 and bottom 3100.
    work.crop = PageCrop{main.LeftMargin, main.ImageHeight - main.LastContentRow,
                         main.ImageWidth - main.RightMargin, main.ImageHeight - bottomRow};
    // A page whose content the search did not measure (a sideways page of bars alone has no
    // row the engine counts as content) holds no pixel in that rectangle: it is written whole
    // rather than refused by the page writer.
    if (work.crop.left >= work.crop.right || work.crop.top >= work.crop.bottom) work.crop = PageCrop{};
    const int contentRows = main.LastContentRow - main.FirstContentRow;
    // Example: 2800 content rows at 300 dpi are 9.33 inches, truncated to 23 cm.
    work.contentHeightCm = work.yDpi > 0 ? static_cast<int>(contentRows / work.yDpi * 2.54) : 0;
    int type = -1;
    if (work.yDpi > 0)
        if (const auto units = DocumentHeightUnits(contentRows, qRound64(work.yDpi)))
            type = NearestDocumentType(*units, setup);
    // A page whose height matches no document type is tagged with kNoTypeTagLetter.
    work.tag = type >= 0 ? setup.documentTypes[static_cast<std::size_t>(type)].tag
                         : QString::fromLatin1(kNoTypeTagLetter);

    const int found = ResultCount(main);
    int acceptable = found;
    QString request;
    // With detection required, only the accepted texts count: acceptable is 0 or 1, and the
    // request is the first accepted text. Otherwise a request is taken only when there is exactly
    // one result.
    if (setup.requireDocumentDetection) {
        const std::vector<std::string> accepted = AcceptedTexts(main, 1);
        acceptable = accepted.empty() ? 0 : 1;
        if (!accepted.empty()) request = Text(accepted.front());
    } else if (found == 1) {
        request = Text(main.Results.PlainTexts().front());
    }

    const TAliasProfile& alias = env_.aliasProfile;
    // An active profile that prompts for an alias needs a further linked barcode. With an
    // acceptable one and fewer than two others found, the state becomes LinkedMissing.
    if (alias.active && alias.promptForAlias == 1 && acceptable > 0 && found - acceptable < 2)
        state = DocumentState::LinkedMissing;

    // One result, acceptable, with a clear state: the page is written once, named by the request.
    if (acceptable == 1 && found == 1 && state == DocumentState::Clear) return NameSingle(work, request);

    DecodedPage page;
    page.page = work.page + 1;
    page.contentHeightCm = work.contentHeightCm;
    // Blank is tested only after the single-barcode case. A page with no content row is returned
    // as Blank and written nowhere, even with a problem text pending.
    if (main.FirstContentRow <= 0) {
        page.outcome = DecodedPage::Outcome::Blank;
        page.text = QStringLiteral("Blank Document");
        return page;
    }

    const QString friendly =
        setup.friendlyEntityName.isEmpty() ? QStringLiteral("barcode") : setup.friendlyEntityName;
    switch (state) {
    case DocumentState::Multiple:
        problem += QStringLiteral("Multiple Document types detected.");
        break;
    case DocumentState::None:
        problem += QStringLiteral("No Document type detected.");
        break;
    case DocumentState::LinkedMissing:
        problem += QStringLiteral("Linked ") + alias.friendlyName +
                   QStringLiteral(" not found as required by Profile [") + alias.name + QStringLiteral("].");
        break;
    case DocumentState::Clear:
        break;
    }
    // Problem texts add up: the state's message first, then the count message.
    if (acceptable == 0) {
        problem += QStringLiteral(" No acceptable ") + friendly + QStringLiteral("s found.");
        // No result but more than three stops from either search marks the barcodes as partial.
        if (found == 0 && (main.StopsFound > 3 || env_.engines.rotated.StopsFound > 3))
            problem += QStringLiteral(" Only partial Barcodes found.");
    } else if (acceptable > 1 && !setup.aliasEntities && !setup.autoAcceptAllBarcodes) {
        problem += QString::number(found) + QLatin1Char(' ') + friendly + QStringLiteral("s found");
    }
    if (!problem.isEmpty()) return Problem(work, problem, work.resultLines);
    // Reached with a clear state and at least one acceptable barcode but more than one result. The
    // request names the page, or the first other text when there is no request.
    return NameSeveral(work, request);
}

QString DecodeImages::WriteNamed(PageWork& work, const QString& request, const QString& sidecar,
                                 QString& error) {
    const setupinformation& setup = env_.setup;
    // A name refused by BuildImageName returns an empty file name with the refusal as error;
    // callers take an empty name as failure.
    const ImageNameOutcome name = BuildImageName(
        setup.backupDestination, ImageNameParts{request, work.suffix, work.tag, setup.scannerID, {}});
    if (!name.ok()) {
        error = name.refusal;
        return {};
    }
    const QString fileName = name.name + QStringLiteral(".tif");
    // The page is written again from the batch file, not from the decoding image, using the turn
    // and crop Decide chose. NameSingle passes an empty sidecar.
    error = WriteNewPageWithSidecar(env_.imaging, work.source->file, work.page, work.rotation, work.crop,
                                    setup.decodedDirectory + fileName, sidecar);
    if (!error.isEmpty()) {
        Log(QStringLiteral("F44-Writing to Destination caused error : ") + error);
        return {};
    }
    return fileName;
}

DecodedPage DecodeImages::NameSingle(PageWork& work, const QString& request) {
    QString error;
    const QString fileName = WriteNamed(work, request, QString(), error);
    if (fileName.isEmpty()) return Problem(work, error, work.resultLines);
    DecodedPage page;
    page.page = work.page + 1;
    page.outcome = DecodedPage::Outcome::Decoded;
    page.names << fileName;
    page.contentHeightCm = work.contentHeightCm;
    return page;
}

DecodedPage DecodeImages::NameSeveral(PageWork& work, QString first) {
    const setupinformation& setup = env_.setup;
    TKCodabar& main = env_.engines.main;
    // The whole result text goes with the first file as its sidecar.
    const QString sidecar = Text(ResultText(main));
    QStringList others;
    for (const std::string& text : main.Results.PlainTexts()) {
        const QString t = Text(text);
        // Others keep the order first seen, with no duplicates and without the first name.
        if (!t.isEmpty() && t != first && !others.contains(t)) others << t;
    }
    // With no request, the first other text names the page and is not written again.
    if (first.isEmpty() && !others.isEmpty()) first = others.takeFirst();

    QString error;
    const QString fileName = WriteNamed(work, first, sidecar, error);
    if (fileName.isEmpty()) return Problem(work, error, work.resultLines);
    DecodedPage page;
    page.page = work.page + 1;
    page.outcome = DecodedPage::Outcome::Decoded;
    page.names << fileName;
    page.contentHeightCm = work.contentHeightCm;

    // Further barcodes: a copy of the page under each, written from the batch page like the
    // first (the storage may have taken the first already), or an alias file naming it.
    QStringList notWritten;
    for (const QString& text : others) {
        const ImageNameOutcome name = BuildImageName(
            setup.backupDestination, ImageNameParts{text, work.suffix, work.tag, setup.scannerID, {}});
        if (!name.ok()) {
            notWritten << name.refusal;
            continue;
        }
        // With aliases allowed, a further barcode gets only an .asa file naming the written page,
        // not a second image.
        if (setup.aliasAllowed) {
            const AtomicWriteResult alias = WriteAliasFileNamed(name.name, fileName, setup.decodedDirectory);
            if (alias.ok)
                page.names << name.name + QStringLiteral(".asa");
            else
                notWritten << QStringLiteral("Alias \"%1\" not written: %2").arg(text, alias.error);
            continue;
        }
        const QString copy = name.name + QStringLiteral(".tif");
        const QString why = WriteNewTiffPage(env_.imaging, work.source->file, work.page, work.rotation,
                                             work.crop, setup.decodedDirectory + copy);
        if (why.isEmpty())
            page.names << copy;
        else
            notWritten << QStringLiteral("Copy for \"%1\" not written: %2").arg(text, why);
    }
    // Missing copies do not undo the written page: it stays Decoded and gains a problem file,
    // which DecodeReportLines reports as a second line.
    if (!notWritten.isEmpty()) {
        const DecodedPage problem =
            Problem(work,
                    QStringLiteral("Page written as %1, but not for every barcode: %2")
                        .arg(fileName, notWritten.join(QLatin1Char(' '))),
                    work.resultLines);
        page.problemFile = problem.problemFile;
        page.text = problem.text;
    }
    return page;
}

QString DecodeImages::ProblemSidecar(const QStringList& resultLines, const QString& problemText,
                                     const QString& entries) const {
    return FormatProblemSidecar(resultLines, problemText, entries);
}

DecodedPage DecodeImages::Problem(PageWork& work, const QString& problemText,
                                  const QStringList& resultLines) {
    DecodedPage page;
    page.page = work.page + 1;
    page.contentHeightCm = work.contentHeightCm;
    page.text = problemText;
    const QString sidecar = ProblemSidecar(resultLines, problemText, work.entries.join(QLatin1Char(';')));
    // The problem file is named by the stamp the write returns, taken with env_.clock.
    const ProblemPageWrite written = WriteProblemPage(env_.imaging, env_.setup.problemsDirectory,
                                                      work.source->file, work.page, sidecar, env_.clock);
    if (written.ok()) {
        page.outcome = DecodedPage::Outcome::Problem;
        page.problemFile = written.stamp + QStringLiteral(".tif");
        return page;
    }
    // When the problems write fails too, the page is Failed, and Decode records it as unfinished
    // for the next run.
    page.outcome = DecodedPage::Outcome::Failed;
    page.text =
        QStringLiteral("F45.Page %1 of %2 was written neither to the Decoded nor to the Problems Directory "
                       "(%3; %4). The batch is kept and the page will be decoded again.")
            .arg(work.page + 1)
            .arg(work.source->file, problemText, written.error);
    Log(page.text);
    return page;
}

QString DecodeImages::Summary(double scanHeightMm, double yDpi, int pageCount,
                              const std::vector<int>& heightsCm) const {
    const setupinformation& setup = env_.setup;
    QString summary;
    const TAliasProfile& alias = env_.aliasProfile;
    if (alias.active) {
        const QString friendly =
            setup.friendlyEntityName.isEmpty() ? QStringLiteral("barcode") : setup.friendlyEntityName;
        summary += QStringLiteral("Scan ") + friendly + QStringLiteral(" linking ") +
                   (alias.friendlyName.isEmpty() ? alias.name : alias.friendlyName) + kCrLf;
    }
    // Example: 279.4 mm gives 27.94, which stays 27.94 at 4 significant digits and prints as
    // "27.94cm".
    summary += QStringLiteral("Scan Size   :") +
               QString::number(RoundSignificant(scanHeightMm / 10, 4), 'f', 2) + QStringLiteral("cm\r\n") +
               QStringLiteral("Resolution  :") + QString::number(qRound(yDpi)) + QStringLiteral(" dpi\r\n") +
               QStringLiteral("Total Pages :") + QString::number(pageCount) + kCrLf;
    struct Group {
        int height = 0;
        int count = 0;
    };
    std::vector<Group> groups;
    // Groups keep their first height: 23, 24, 25 give 23cm (2 pages) and 25cm (1 page), while 24,
    // 23, 25 give one group, 24cm (3 pages).
    for (const int height : heightsCm) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [height](const Group& g) { return std::abs(g.height - height) < 1.5; });
        if (group != groups.end())
            ++group->count;
        else
            groups.push_back({height, 1});
    }
    // The zero group, pages with no measured height, is left out here but still counts in Total
    // Pages.
    for (const Group& group : groups)
        if (group.height != 0)
            summary += QString::number(group.height) + QStringLiteral("cm Pages  : ") +
                       QString::number(group.count) + kCrLf;
    return summary;
}

} // namespace pv
