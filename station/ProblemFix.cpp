/*
 * Works through the image files in the problems directory one at a time. LoadCurrentProblem lists
 * them, loads the file at position_ into page_ and reads its sidecar for candidates and a document
 * type. Skip, Delete and a successful Accept move on. Accepting checks the text, builds a name and
 * writes a cropped TIFF into the decoded directory. Before writing, Take renames the problem to a
 * hidden name carrying this station's ID, so a second station's rename fails. ReleaseTaken renames
 * it back on failure and FinishProblem removes it once written. State is announced through changed
 * and focusRequested.
 */
#include "ProblemFix.h"

#include "BarcodeLength.h"
#include "DecodeImages.h"
#include "DocumentDetectionStream.h"
#include "DocumentStore.h"
#include "DocumentTypes.h"
#include "FileManip.h"
#include "ImageNaming.h"
#include "ImagingLibrary.h"
#include "PageIO.h"
#include "PageSearch.h"
#include "ProblemSidecar.h"
#include "SafeName.h"
#include "SetupInformation.h"
#include "SidecarFiles.h"
#include "StationSetup.h"
#include "StringManip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>

namespace pv {

namespace {

// Put in front when two or more candidates are listed; choosing it accepts every candidate. IsAll
// matches it in any case.
const QString kAll = QStringLiteral("*All");
const QString kTakenSuffix = QStringLiteral(".pvtaken");

// The fixed settings of the measuring context: element limits 0-1, 2-3 and 4-5, digits 6 to 7,
// the limit 999999 and the options "search whole document and crop", "remnant", "invert" and
// the measuring bits.
constexpr std::uint32_t kMeasureOptions = 0x800000u + 0x200000u + 0x2000000u + 0x40000u + 0x80000u;
static_assert(kMeasureOptions == 0x02AC0000u);

QString Folder(const QString& folder) {
    return WithTrailingSlash(folder);
}

bool IsAll(const QString& text) {
    return text.compare(QStringLiteral("*all"), Qt::CaseInsensitive) == 0;
}

// std::sort on QString compares UTF-16 code units, so the order is case-sensitive.
QStringList SortedUnique(QStringList list) {
    list.removeDuplicates();
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Only files directly in the folder with these five suffixes are listed, sorted by name ignoring
// case. Taken files end in .pvtaken, which no mask matches, so they drop out of the list.
QStringList ProblemFiles(const QString& problemsDirectory) {
    static const QStringList kMasks{QStringLiteral("*.bmp"), QStringLiteral("*.tif"), QStringLiteral("*.png"),
                                    QStringLiteral("*.jpg"), QStringLiteral("*.gif")};
    // Without QDir::CaseSensitive the masks match without regard to case.
    return QDir(problemsDirectory).entryList(kMasks, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

// The text before "=" in the first ";"-separated entry, passed through LabelBase; an entry without
// "=" gives an empty label.
QString FirstEntryLabel(const QString& entries) {
    const QString first = entries.section(QLatin1Char(';'), 0, 0);
    if (!first.contains(QLatin1Char('='))) return {};
    return LabelBase(TextBefore(first, QStringLiteral("=")));
}

// For "a.tif" at scanner "3" this is ".a.tif.3.pvtaken". ReturnTakenFiles recovers the name by
// dropping the leading dot and this ending.
QString TakenProblemName(const QString& fileName, const QString& scannerId) {
    return QLatin1Char('.') + fileName + QLatin1Char('.') + scannerId + kTakenSuffix;
}

PageCrop MeasureProblemContent(TKCodabar& context, const PageBuffer& page) {
    Init(context, 0, 1, 2, 3, 4, 5, 0, 0, 6, 7, 999999, kMeasureOptions);
    const PageBitmap view = page.view();
    Search(context, &view, 100);
    // Row numbers count from the bottom of the bitmap: these are distances from the top edge.
    // The options hold "remnant", so the bottom is the first content row.
    PageCrop crop{context.LeftMargin, context.ImageHeight - context.LastContentRow,
                  context.ImageWidth - context.RightMargin, context.ImageHeight - context.FirstContentRow};
    // A search with no first content row, or a crop without width or height, gives the default
    // PageCrop.
    if (context.FirstContentRow <= 0 || crop.left >= crop.right || crop.top >= crop.bottom) crop = PageCrop{};
    return crop;
}

TProblemFix::TProblemFix(ProblemFixEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Both pattern lists are set once from the setup as Latin-1 text.
    patterns_.SetListA(env_.setup.entityValidation.toLatin1().toStdString());
    patterns_.SetListB(env_.setup.allowedValidation.toLatin1().toStdString());
}

TProblemFix::~TProblemFix() = default;

void TProblemFix::Log(const QString& line) const {
    // Writes only when the environment supplies a log function.
    if (env_.log) env_.log(line);
}

void TProblemFix::Show(const QString& text) {
    // The last message is kept for callers that read it later, as well as emitted.
    lastMessage_ = text;
    emit message(text);
}

QString TProblemFix::FriendlyName() const {
    return env_.setup.friendlyEntityName.isEmpty() ? QStringLiteral("barcode")
                                                   : env_.setup.friendlyEntityName;
}

QString TProblemFix::NameCaption() const {
    QString caption = env_.setup.friendlyEntityName.isEmpty() ? QStringLiteral("Specify Image Name")
                                                              : env_.setup.friendlyEntityName;
    if (env_.aliasProfile.active) caption += QStringLiteral(" or ") + env_.aliasProfile.friendlyName;
    return caption;
}

bool TProblemFix::DocumentTypesShown() const {
    return env_.setup.requireDocumentDetection;
}

QString TProblemFix::CurrentPath() const {
    // Empty when no problem is loaded.
    return current_.isEmpty() ? QString() : Folder(env_.setup.problemsDirectory) + current_;
}

bool TProblemFix::Open(TPermissionSet rights) {
    // Without the Problems permission nothing changes. The storage timer stops while the fix is
    // open and restarts in Close. LoadCurrentProblem closes at once on an empty folder, so focus
    // is requested only while open_ still holds.
    if (!rights.Has(TPermission::Problems)) return false;
    if (env_.storageTimer) env_.storageTimer(false);
    open_ = true;
    ReturnTakenFiles();
    LoadCurrentProblem();
    if (open_) emit focusRequested(FixControl::NewBarCode);
    return true;
}

void TProblemFix::ReturnTakenFiles() {
    const QString folder = Folder(env_.setup.problemsDirectory);
    // The ending carries this station's ID and is matched in any case, so only files this station
    // took are returned; those of other stations stay hidden.
    const QString ending = QLatin1Char('.') + env_.setup.scannerID + kTakenSuffix;
    const QStringList hidden = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : hidden) {
        if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(ending, Qt::CaseInsensitive)) continue;
        // Drops the dot and the ending: ".a.tif.3.pvtaken" with ending ".3.pvtaken" gives "a.tif".
        const QString original = name.mid(1, name.size() - 1 - ending.size());
        const QString moved = MoveFileTo(folder, name, folder, original);
        // MoveFileTo reports success as "OK" and otherwise gives its message, which goes into the
        // log.
        Log(moved == QLatin1String("OK")
                ? QStringLiteral("The problem %1 was left taken by this station and is back in the list.")
                      .arg(original)
                : QStringLiteral("The problem %1 was left taken by this station and cannot return to the "
                                 "list (%2).")
                      .arg(original, moved));
    }
}

void TProblemFix::LoadCurrentProblem() {
    // The store is reopened and the document list rebuilt on every load, from whatever First and
    // Next return until an empty definition.
    store_ = env_.reopenDocumentStore ? env_.reopenDocumentStore() : nullptr;
    definitions_.clear();
    documentItems_.clear();
    if (store_) {
        for (TDocumentDefinition d = store_->First(); !d.IsEmpty(); d = store_->Next()) {
            definitions_.push_back(d);
            documentItems_ << d.CodeLabel + QStringLiteral(": ") + DocumentComboText(d);
        }
    }
    files_ = ProblemFiles(env_.setup.problemsDirectory);
    // An empty folder clears the current problem and closes the fix.
    if (files_.isEmpty()) {
        position_ = 0;
        current_.clear();
        page_ = PageBuffer();
        Close();
        return;
    }
    // A position past the end, after Skip on the last file or after files went, wraps to the first
    // file.
    if (position_ >= files_.size() || position_ < 0) position_ = 0;
    const QString file = files_[position_];
    current_ = file;
    // Cleared only here, when a problem loads. A partly written AcceptAll keeps it, so the retry
    // links new aliases to the image already written.
    principalWritten_.clear();
    if (!LoadProblemFile(Folder(env_.setup.problemsDirectory) + file)) {
        // Nothing can be written from a page that cannot be read; Skip and Delete still work.
        Log(QStringLiteral("F1.Error Loading filename ") + file);
        page_ = PageBuffer();
        candidates_.clear();
        text_.clear();
        emit changed();
        return;
    }
    // "FAX_" anywhere in the name, case-sensitive, marks a fax.
    fax_ = file.contains(QStringLiteral("FAX_"));
    emit problemLoaded(CurrentPath());
    emit changed();
    if (candidates_.isEmpty()) emit focusRequested(FixControl::NewBarCode);
}

// TIFF files must be read by the imaging library without error and load page 0 through
// LoadTiffPage. Other files are decoded by QImage into 8-bit grey and handed over as a memory page
// with their stride. page_ and yDpi_ change only after a successful read.
bool TProblemFix::LoadProblemFile(const QString& path) {
    PageBuffer page;
    double yDpi = 0;
    TImageFormatInfo info{};
    env_.imaging.ReadImageInformation(path, info);
    if (path.endsWith(QStringLiteral(".tif"), Qt::CaseInsensitive)) {
        if (info.ResultCode != 0) return false;
        PageLoad load = LoadTiffPage(path.toStdString(), 0);
        if (!load.ok() || load.page.empty()) return false;
        page = std::move(load.page);
        yDpi = info.YResolution;
    } else {
        QImage image;
        if (!image.load(path)) return false;
        image = image.convertToFormat(QImage::Format_Grayscale8);
        // The resolution as the imaging library reads it: 0 when the file holds none.
        yDpi = info.ResultCode == 0 ? info.YResolution : 0;
        const double xDpi = info.ResultCode == 0 ? info.XResolution : 0;
        PageLoad load = PageFromMemory(MemoryPage{image.constBits(), image.width(), image.height(),
                                                  static_cast<std::size_t>(image.bytesPerLine()),
                                                  PixelFormat::Grey8, false, xDpi, yDpi});
        if (!load.ok() || load.page.empty()) return false;
        page = std::move(load.page);
    }
    page_ = std::move(page);
    yDpi_ = yDpi;

    // Each load clears candidates, text, turn and document type before the sidecar fills them
    // again. The problem text falls back to "Unspecified Problem." when the sidecar adds nothing.
    candidates_.clear();
    text_.clear();
    rotation_ = 0;
    problemText_.clear();
    ResetDocumentType();
    ReadSidecar(path);
    if (problemText_.isEmpty()) problemText_ = QStringLiteral("Unspecified Problem.");
    return true;
}

void TProblemFix::ResetDocumentType() {
    documentText_.clear();
    pageShown_ = false;
    pageItems_.clear();
    pageText_ = QStringLiteral("0");
    pageLimit_ = 0;
    acceptPageEnabled_ = false;
    acceptDocumentEnabled_ = true;
}

void TProblemFix::ReadSidecar(const QString& path) {
    QFile file(SidecarName(path));
    if (!file.open(QIODevice::ReadOnly)) return;
    // At most 64 KiB of the sidecar is read.
    const ProblemSidecar sidecar = ReadProblemSidecar(file.read(64 * 1024));
    candidates_ = sidecar.candidates;
    // One candidate becomes the typed text; two or more get *All in front and leave the text
    // cleared.
    if (candidates_.size() < 2)
        text_ = candidates_.isEmpty() ? QString() : candidates_.first();
    else
        candidates_.prepend(kAll);
    problemText_ += sidecar.problemText;
    if (!store_) return;
    const QString label = FirstEntryLabel(sidecar.entries);
    if (label.isEmpty()) return;
    const TDocumentDefinition definition = store_->FindByLabel(label);
    // Once the first entry's label names a definition with a description, Accept Document is
    // disabled, whether or not a combo item with its "(id)" was found and selected.
    if (definition.IsEmpty() || definition.Description.isEmpty()) return;
    const QString key = QStringLiteral("(%1)").arg(definition.id);
    for (const QString& item : documentItems_)
        if (item.contains(key)) {
            SetDocumentTypeText(item);
            break;
        }
    acceptDocumentEnabled_ = false;
}

void TProblemFix::SelectCandidate(int index) {
    // Out-of-range indexes are ignored, and no changed signal is sent.
    if (index >= 0 && index < candidates_.size()) text_ = candidates_[index];
}

void TProblemFix::SetCandidates(QStringList entries, bool listedLabel) {
    candidates_ = std::move(entries);
    // A single entry becomes the text. Two or more clear the text, get *All in front and, with
    // listedLabel, set the problem text to their count. An empty list leaves the text as it was.
    if (candidates_.size() == 1) {
        text_ = candidates_.first();
    } else if (!candidates_.isEmpty()) {
        text_.clear();
        if (listedLabel)
            problemText_ = QString::number(candidates_.size()) + QStringLiteral(" barcodes listed.");
        candidates_.prepend(kAll);
    }
    emit changed();
}

void TProblemFix::Skip() {
    // position_ is not bounded here; LoadCurrentProblem wraps it past the end.
    if (!files_.isEmpty()) ++position_;
    LoadCurrentProblem();
}

void TProblemFix::Exit() {
    Close();
}

void TProblemFix::Close() {
    // closed is emitted every time, but the storage timer restarts only when the fix was open, so
    // a second Close does not restart it.
    const bool wasOpen = open_;
    open_ = false;
    emit closed();
    if (wasOpen && env_.storageTimer) env_.storageTimer(true);
}

void TProblemFix::Rotate(int degrees) {
    // Wraps into 0 to 359 like the page view's turn; this turn is passed to the TIFF writer.
    rotation_ = ((rotation_ + degrees) % 360 + 360) % 360;
}

// --- Document type and page number --------------------------------------------------------

QString TProblemFix::DocumentComboText(const TDocumentDefinition& d) const {
    // The text carries "(id)" for DocumentId to find the definition again, and ViewOrientation 2
    // adds " [Landscape]" after it.
    return d.Description + QStringLiteral(" (") + QString::number(d.id) + QLatin1Char(')') +
           (d.ViewOrientation == 2 ? QStringLiteral(" [Landscape]") : QString());
}

const TDocumentDefinition* TProblemFix::FindDocument(int id) const {
    // The pointer points into definitions_ and stays valid until LoadCurrentProblem clears the
    // list.
    for (const TDocumentDefinition& d : definitions_)
        if (d.id == id) return &d;
    return nullptr;
}

namespace {

// The number between the last "(" and the ")" after it: the id a combo text names.
int DocumentId(const QString& text) {
    static const QRegularExpression kId(QStringLiteral("\\((\\d+)\\)"));
    // -1 when the text holds no "(digits)".
    int id = -1;
    for (auto it = kId.globalMatch(text); it.hasNext();) {
        bool ok = false;
        const int value = it.next().captured(1).toInt(&ok);
        // The last match wins, so "Invoice (2) (14)" gives 14 and digits in parentheses inside a
        // description do not mislead it. A number too large for int fails toInt and is skipped.
        if (ok) id = value;
    }
    return id;
}

} // namespace

void TProblemFix::SetDocumentTypeText(const QString& text) {
    documentText_ = text;
    acceptDocumentEnabled_ = true;
    const TDocumentDefinition* definition = FindDocument(DocumentId(text));
    // A type of more than one page offers pages 1 to PageLimit and needs a confirmed page.
    // Otherwise the page box is hidden, and pageLimit_ keeps the definition's limit, or 0 for an
    // unknown text.
    if (definition && definition->PageLimit > 1) {
        pageLimit_ = definition->PageLimit;
        pageItems_.clear();
        for (int page = 1; page <= pageLimit_; ++page)
            pageItems_ << QString::number(page);
        pageShown_ = true;
        acceptPageEnabled_ = true;
    } else {
        pageShown_ = false;
        pageLimit_ = definition ? definition->PageLimit : 0;
        acceptPageEnabled_ = false;
    }
    emit changed();
}

void TProblemFix::SelectDocumentType(int index) {
    if (index >= 0 && index < documentItems_.size()) SetDocumentTypeText(documentItems_[index]);
}

void TProblemFix::LeaveDocumentTypes() {
    // A typed text that names no known id resets the type when the list is left; an empty text is
    // left alone.
    if (!documentText_.isEmpty() && !FindDocument(DocumentId(documentText_))) {
        ResetDocumentType();
        emit changed();
    }
}

void TProblemFix::SetPageNumberText(const QString& text) {
    pageText_ = text;
    // Any edit needs confirming again before Accept will go on.
    acceptPageEnabled_ = true;
}

bool TProblemFix::ConfirmPageNumber() {
    bool ok = false;
    const int page = pageText_.trimmed().toInt(&ok);
    // Accepts 1 to pageLimit_ after trimming, so " 03 " becomes "3"; with pageLimit_ at 0 every
    // number is refused.
    if (!ok || page < 1 || page > pageLimit_) return false;
    pageText_ = QString::number(page);
    acceptPageEnabled_ = false;
    return true;
}

bool TProblemFix::IsDocumentBarcode(const QString& text, QString* caption) const {
    if (!store_ || text.isEmpty()) return false;
    // Tries the label base first, then the whole text. `caption` must be non-null whenever a store
    // is set and the text is not empty.
    for (const QString& label : {LabelBase(text), text}) {
        const TDocumentDefinition d = store_->FindByLabel(label);
        if (!d.IsEmpty()) {
            *caption = DocumentComboText(d);
            return true;
        }
    }
    return false;
}

// --- Accept -------------------------------------------------------------------------------

AcceptOutcome TProblemFix::Enter() {
    QString caption;
    // A document-type barcode typed or scanned into the name box sets the type instead of naming
    // the image.
    if (IsDocumentBarcode(text_.trimmed(), &caption)) {
        SetDocumentTypeText(caption);
        text_.clear();
        emit changed();
        return {AcceptOutcome::Kind::DocumentType, caption, {}};
    }
    return Accept();
}

QString TProblemFix::TypedTag(bool forced) const {
    const setupinformation& setup = env_.setup;
    // Uses the document type nearest the page's height, worked out from pixel height and vertical
    // dpi.
    if (!setup.documentTypes.empty() && yDpi_ > 0)
        if (const auto units = DocumentHeightUnits(page_.height(), qRound64(yDpi_))) {
            const int type = NearestDocumentType(*units, setup);
            if (type >= 0) return setup.documentTypes[static_cast<std::size_t>(type)].tag;
        }
    // No document types, or a page without vertical resolution whose height cannot be told.
    return forced ? QStringLiteral("X") : QStringLiteral("Z");
}

AcceptOutcome TProblemFix::Accept() {
    // Nothing happens without a loaded page, or with text of only spaces.
    if (current_.isEmpty() || page_.empty()) return {};
    if (RemoveChar(text_, QLatin1Char(' ')).isEmpty()) return {};
    text_ = text_.trimmed();

    QString suffix;
    // With detection required, the name gets "-", the type's FileCode, "+" and a page: "+1" for
    // single-page types, otherwise the confirmed page. With FileCode "INV" and page 3 that is
    // "-INV+3". A missing type or an unconfirmed page moves focus instead.
    if (env_.setup.requireDocumentDetection) {
        const TDocumentDefinition* definition = FindDocument(DocumentId(documentText_));
        if (documentText_.isEmpty() || !definition) {
            emit focusRequested(FixControl::DocumentTypes);
            return {AcceptOutcome::Kind::Focus, {}, {}};
        }
        suffix = QLatin1Char('-') + definition->FileCode;
        if (definition->PageLimit < 2) {
            suffix += QStringLiteral("+1");
        } else if (acceptPageEnabled_) {
            emit focusRequested(FixControl::PageNumber);
            return {AcceptOutcome::Kind::Focus, {}, {}};
        } else {
            suffix += QLatin1Char('+') + pageText_;
        }
    }
    if (IsAll(text_)) return AcceptAll(suffix);
    return AcceptOne(text_, suffix);
}

AcceptOutcome TProblemFix::Refuse(const QString& text) {
    Show(text);
    return {AcceptOutcome::Kind::Refused, text, {}};
}

AcceptOutcome TProblemFix::TakenElsewhere() {
    // Reloading shows whichever file now sits at position_.
    const QString text = QStringLiteral("The problem %1 has been dealt with at another station; the next one "
                                        "is shown.")
                             .arg(current_);
    Log(text);
    Show(text);
    LoadCurrentProblem();
    return {AcceptOutcome::Kind::TakenElsewhere, text, {}};
}

AcceptOutcome TProblemFix::AcceptOne(const QString& text, const QString& suffix) {
    const setupinformation& setup = env_.setup;
    const QString notSuitable = QStringLiteral("The code entered is not a suitable ") + FriendlyName();
    // A leading "!" forces the name; the "!" itself is not part of it.
    const bool forced = text.startsWith(QLatin1Char('!'));
    QString request = text;
    if (forced) {
        // A forced text skips the pattern and length checks, never the check of the name.
        request = text.mid(1);
    } else {
        bool passed = false;
        // With an entity pattern list the text must match it; without one it must parse as a
        // number.
        if (!setup.entityValidation.trimmed().isEmpty()) {
            passed = patterns_.MatchPatterns(text.toLatin1().toStdString(), 1);
        } else {
            text.toDouble(&passed);
        }
        if (!passed) return Refuse(notSuitable);
        // The length message is consulted only when the exact-length rule does not accept the
        // text, and an empty message lets the text pass.
        if (!ExactLengthRuleAccepts(setup.entityValidation, text))
            if (const QString why = BarcodeLengthMessage(text, setup); !why.isEmpty()) return Refuse(why);
    }
    // The name is built from the text without "!", with "z" where AcceptAll passes "X".
    const ImageNameOutcome name =
        BuildImageName(setup.backupDestination, ImageNameParts{request, suffix, TypedTag(forced),
                                                               setup.scannerID, QStringLiteral("z")});
    if (!name.ok()) return Refuse(notSuitable + QLatin1Char('\n') + name.refusal);
    // A profile that asks for an alias refuses a single name and asks for the barcode list editor.
    if (env_.aliasProfile.active && env_.aliasProfile.promptForAlias == 1) {
        const AcceptOutcome refused = Refuse(QStringLiteral("Linked ") + env_.aliasProfile.friendlyName +
                                             QStringLiteral(" not Entered as required by Profile [") +
                                             env_.aliasProfile.name + QStringLiteral("]."));
        emit editListRequested();
        return refused;
    }

    const QString fileName = name.name + QStringLiteral(".tif");
    const QString target = Folder(setup.decodedDirectory) + fileName;
    // A failed rename is treated as the problem having been taken at another station.
    if (!Take()) return TakenElsewhere();
    // The crop is measured on the unturned page. The writer gets the taken file, page 0 and the
    // turn.
    const PageCrop crop = MeasureProblemContent(measure_, page_);
    const QString error = WriteNewTiffPage(env_.imaging, TakenPath(), 0, rotation_, crop, target);
    if (!error.isEmpty()) {
        Log(QStringLiteral(
                "F16.Problem writing to the Decoded Directory. Write Operation was unsuccessful for ") +
            target);
        // After a failed write the file goes back to the list and the problem is reloaded.
        ReleaseTaken();
        LoadCurrentProblem();
        return {AcceptOutcome::Kind::WriteFailed, error, {}};
    }
    FinishProblem();
    return {AcceptOutcome::Kind::Written, {}, {fileName}};
}

AcceptOutcome TProblemFix::AcceptAll(const QString& suffix) {
    const setupinformation& setup = env_.setup;
    QStringList entries;
    for (const QString& entry : candidates_)
        if (!IsAll(entry)) entries << entry;
    // On a retry the principal image already exists and is kept. Otherwise the last entry matching
    // the patterns becomes the principal.
    QString principal = principalWritten_;
    if (principal.isEmpty()) {
        for (const QString& entry : entries)
            if (patterns_.MatchPatterns(entry.toLatin1().toStdString(), 1)) principal = entry;
        if (principal.isEmpty())
            return Refuse(QStringLiteral("No suitable ") + FriendlyName() +
                          QStringLiteral(" IDs found. Please enter at least valid barcode ID"));
        // The principal's image first: the alias files name it.
        entries.removeAll(principal);
        entries.prepend(principal);
    }
    if (!Take()) return TakenElsewhere();
    const PageCrop crop = MeasureProblemContent(measure_, page_);
    const QString tag = TypedTag(false);
    const QString fail =
        QStringLiteral("F15.Problem writing to the Decoded Directory. Write Operation was unsuccessful for ");

    AcceptOutcome outcome;
    QStringList failed;
    // Each entry gets its own name from the same suffix and tag, and a failure on one entry never
    // stops the others.
    for (const QString& entry : entries) {
        const ImageNameOutcome name =
            BuildImageName(setup.backupDestination,
                           ImageNameParts{entry, suffix, tag, setup.scannerID, QStringLiteral("X")});
        if (!name.ok()) {
            Log(fail + entry + QStringLiteral(" (") + name.refusal + QLatin1Char(')'));
            failed << entry;
            continue;
        }
        const QString path = Folder(setup.decodedDirectory) + name.name + QStringLiteral(".tif");
        // True only on the pass that writes the principal. On a retry with principalWritten_ set,
        // every entry is treated as an alias when aliases are allowed.
        const bool isPrincipal = principalWritten_.isEmpty() && entry == principal;
        // With aliases allowed, each other entry gets a .asa file naming the principal's image
        // instead of its own TIFF. The principal comes first, so principalWritten_ is set by then
        // unless its write failed.
        if (!isPrincipal && setup.aliasAllowed) {
            const QString aliasPath = Folder(setup.decodedDirectory) + name.name + QStringLiteral(".asa");
            const AtomicWriteResult alias =
                principalWritten_.isEmpty()
                    ? AtomicWriteResult{false, QStringLiteral("the principal image was not written")}
                    : WriteAliasFileNamed(name.name, principalWritten_, setup.decodedDirectory);
            if (alias.ok) {
                outcome.written << name.name + QStringLiteral(".asa");
            } else {
                Log(fail + aliasPath + QStringLiteral(" (") + alias.error + QLatin1Char(')'));
                failed << entry;
            }
            continue;
        }
        // Without aliases every entry gets its own cropped copy of the page.
        const QString error = WriteNewTiffPage(env_.imaging, TakenPath(), 0, rotation_, crop, path);
        if (!error.isEmpty()) {
            Log(fail + path + QStringLiteral(" (") + error + QLatin1Char(')'));
            failed << entry;
            continue;
        }
        outcome.written << name.name + QStringLiteral(".tif");
        if (isPrincipal) principalWritten_ = name.name + QStringLiteral(".tif");
    }
    if (failed.isEmpty()) {
        FinishProblem();
        outcome.kind = AcceptOutcome::Kind::Written;
        return outcome;
    }
    // Nothing is lost: the problem stays with the entries that were not written, so that
    // Accept writes just those again.
    ReleaseTaken();
    outcome.kind = AcceptOutcome::Kind::PartlyWritten;
    outcome.message =
        QStringLiteral("Not written for: %1. Accept again to retry.").arg(failed.join(QStringLiteral(", ")));
    // Only the failed entries stay as candidates with *All chosen, so the next Accept retries just
    // those.
    candidates_ = failed;
    candidates_.prepend(kAll);
    text_ = kAll;
    problemText_ = outcome.message;
    Show(outcome.message);
    emit changed();
    return outcome;
}

// --- Taking, finishing and deleting -------------------------------------------------------

QString TProblemFix::TakenPath() const {
    return Folder(env_.setup.problemsDirectory) + TakenProblemName(current_, env_.setup.scannerID);
}

bool TProblemFix::Take() {
    // One rename to the hidden name both claims the problem and takes it out of ProblemFiles'
    // list.
    const QString folder = Folder(env_.setup.problemsDirectory);
    return MoveFileTo(folder, current_, folder, TakenProblemName(current_, env_.setup.scannerID)) ==
           QLatin1String("OK");
}

void TProblemFix::ReleaseTaken() {
    const QString folder = Folder(env_.setup.problemsDirectory);
    const QString moved =
        MoveFileTo(folder, TakenProblemName(current_, env_.setup.scannerID), folder, current_);
    // A file that cannot return stays taken until ReturnTakenFiles runs at the next Open.
    if (moved != QLatin1String("OK"))
        Log(QStringLiteral("The problem %1 could not return to the list (%2); it returns when the fix opens "
                           "again.")
                .arg(current_, moved));
}

void TProblemFix::FinishProblem() {
    const QString folder = Folder(env_.setup.problemsDirectory);
    // If the taken file cannot be removed, it returns to the list and nothing is reloaded.
    if (!QFile::remove(TakenPath())) {
        Log(QStringLiteral("F17.Could not delete the problem file ") + folder + current_);
        ReleaseTaken();
        return;
    }
    QFile::remove(folder + SidecarName(current_));
    candidates_.clear();
    text_.clear();
    LoadCurrentProblem();
}

bool TProblemFix::Delete() {
    if (current_.isEmpty()) return false;
    const QString folder = Folder(env_.setup.problemsDirectory);
    const QString deleted = folder + QLatin1String(kDeletedProblemsFolder) + QLatin1Char('/');
    // Deleted problems go to a subfolder of the problems directory, created when needed.
    QDir().mkpath(deleted);
    // One rename moves the image out of the list; a station that finds it gone was too late.
    const QString moved = MoveFileTo(folder, current_, deleted, current_);
    if (moved != QLatin1String("OK")) {
        // If the file is gone another station took it, and the next problem is shown. A file still
        // present is logged and kept.
        if (!FileExistsNoCase(folder, current_)) {
            TakenElsewhere();
            return false;
        }
        Log(QStringLiteral("F4.Could not delete ") + folder + current_);
        return false;
    }
    const QString sidecar = SidecarName(current_);
    // The sidecar follows the image only when it exists, and a failed move of it does not undo the
    // delete.
    if (FileExistsNoCase(folder, sidecar)) {
        const QString sidecarMoved = MoveFileTo(folder, sidecar, deleted, sidecar);
        if (sidecarMoved != QLatin1String("OK"))
            Log(QStringLiteral("The sidecar %1 stays in the Problems Directory (%2).")
                    .arg(sidecar, sidecarMoved));
    }
    Log(QStringLiteral("Deleted ") + folder + current_);
    LoadCurrentProblem();
    return true;
}

// --- Detect Barcodes and the Barcodes dialog ----------------------------------------------

bool TProblemFix::DetectBarcodes() {
    if (page_.empty()) return false;
    TKCodabar& context = env_.detection;
    // Patterns are used only when document detection is not required.
    context.UsePatterns = !env_.setup.requireDocumentDetection;
    // The page is searched as shown, a turned copy when rotated, so the results match what the
    // user sees.
    const PageBuffer shown = rotation_ == 0 ? PageBuffer() : TurnedPage(page_, rotation_);
    const PageBitmap view = (rotation_ == 0 ? page_ : shown).view();
    Search(context, &view, 100);
    if (ResultCount(context) == 0) return false;
    // The first found entry's text before "=" sets the document type, as the store's caption when
    // it knows that barcode.
    const QString entries = ExtractDocumentDefinitions(context, [this](const QString& label) {
        return store_ ? store_->FindByLabel(label).FileCode : QString();
    });
    if (!entries.isEmpty()) {
        const QString barcode =
            TextBefore(entries.section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("="));
        QString caption;
        SetDocumentTypeText(IsDocumentBarcode(barcode, &caption) ? caption : barcode);
    }
    // When no result remains here, only the document type was updated, and true is still returned.
    if (ResultCount(context) == 0) {
        emit changed();
        return true;
    }
    QString found = QString::fromLatin1(ResultText(context));
    // "^" is dropped and every line break becomes ":", so splitting gives one barcode per part.
    found.remove(QLatin1Char('^'));
    found.replace(QStringLiteral("\r\n"), QStringLiteral(":"));
    found.replace(QLatin1Char('\n'), QLatin1Char(':'));
    found.replace(QLatin1Char('\r'), QLatin1Char(':'));
    QStringList merged;
    // Merged with the current candidates without *All or empty parts, then sorted and
    // deduplicated.
    for (const QString& entry : candidates_ + found.split(QLatin1Char(':')))
        if (!entry.isEmpty() && !IsAll(entry)) merged << entry;
    SetCandidates(SortedUnique(merged), true);
    return true;
}

QStringList TProblemFix::BarcodeListEntries() const {
    QStringList entries = candidates_;
    // The list without the leading *All and without duplicates, as the Barcodes dialog edits it.
    if (!entries.isEmpty() && entries.first() == kAll) entries.removeFirst();
    entries.removeDuplicates();
    return entries;
}

void TProblemFix::ApplyBarcodeList(const QStringList& entries) {
    candidates_ = entries;
    if (!candidates_.isEmpty()) {
        problemText_ = QString::number(candidates_.size()) + QStringLiteral(" barcodes listed.");
        candidates_.prepend(kAll);
    }
    // The text becomes *All when there are entries and is empty otherwise.
    text_ = candidates_.isEmpty() ? QString() : candidates_.first();
    emit changed();
}

} // namespace pv
