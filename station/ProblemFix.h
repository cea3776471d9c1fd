#pragma once
// The problem fix: the pages decoding could not name wait in the Problems Directory (image and
// sidecar); the operator opens them one at a time, sees why each failed and what was read, and
// names, skips or deletes it. This class holds the whole fix without a window: the problem
// list and position, the candidates of `NewBarCode`, the document type and page number, the
// turn of the shown page and the reader context that measures the page before it is written.
// The window (ProblemView) shows what its signals announce.
//
// Several stations, or a station and the storage service, may share the folders. A page is
// never lost or written twice: Accept first takes the problem image for this station (a rename
// to a hidden name carrying the Scanner ID, which the list does not show), writes the decoded
// page complete under a temporary name before it appears, and only then removes the problem.
// Delete moves the image and its sidecar into the folder "deleted" of the Problems Directory,
// where the operator can take them back. A station that finds a problem gone says so and
// shows the next; taken files a crash left behind return to the list when the fix opens.
#include "AliasProfile.h"
#include "BcodeExtra.h"
#include "DocumentDefinition.h"
#include "EngineContext.h"
#include "PageBitmap.h"
#include "PageFiles.h"
#include "PermissionSet.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pv {

class ImagingLibrary;
class TDocumentDetectionStream;
struct setupinformation;

// The problem images of a folder (names matching "*.bmp;*.tif;*.png;*.jpg;*.gif" without
// regard to case), sorted by name without regard to case. Hidden files are none of them.
QStringList ProblemFiles(const QString& problemsDirectory);

// The code label of the first document barcode entry of a sidecar's line 8 ("XY-3-2=-XY+2"
// gives "XY-3"), or empty.
QString FirstEntryLabel(const QString& entries);

// The folder inside the Problems Directory that Delete moves problems into.
inline constexpr char kDeletedProblemsFolder[] = "deleted";

// The hidden name under which a station holds a problem image while it writes or deletes it.
QString TakenProblemName(const QString& fileName, const QString& scannerId);

// The crop rectangle (source pixels from the top left) of the content that the fix's own
// reader context measures on `page`: the context is set to the fixed values of the fix
// (options 0x02AC0000) and searches the whole page. The page writer crops before it turns, so
// the crop is taken on the unturned page. A page whose content was not measured is written
// whole (an empty crop).
PageCrop MeasureProblemContent(TKCodabar& context, const PageBuffer& page);

// The controls the fix asks the view to focus.
enum class FixControl { NewBarCode, DocumentTypes, PageNumber };

struct ProblemFixEnvironment {
    const setupinformation& setup;
    ImagingLibrary& imaging;
    // The station's main reader context, for "&Detect Barcodes".
    TKCodabar& detection;
    // Closes and reopens the document definition store; the open store, or nullptr when
    // there is none. Called for every problem.
    std::function<TDocumentDetectionStream*()> reopenDocumentStore;
    TAliasProfile aliasProfile;
    std::function<void(const QString&)> log;
    // Switches the storage timer; off while the fix is open.
    std::function<void(bool)> storageTimer;
};

// What Accept (or Enter in `NewBarCode`) did.
struct AcceptOutcome {
    enum class Kind {
        Nothing,        // an empty text
        Focus,          // a document type or page number is still wanted (see focusRequested)
        DocumentType,   // Enter: the text was a document barcode and became the document type
        Refused,        // the text cannot name the page; `message` says why, the problem stays
        Written,        // the page is in the Decoded Directory and the problem is gone
        PartlyWritten,  // "*All": some entries failed; the problem stays with those entries
        WriteFailed,    // the page could not be written; the problem stays
        TakenElsewhere, // another station took the problem first; the next one is shown
    };
    Kind kind = Kind::Nothing;
    QString message;
    QStringList written; // names in the Decoded Directory
};

class TProblemFix : public QObject {
    Q_OBJECT
public:
    explicit TProblemFix(ProblemFixEnvironment environment, QObject* parent = nullptr);
    ~TProblemFix() override;

    // Opens the fix: only with the right "Problems". Switches the storage timer off, returns
    // this station's taken files to the list and loads the current problem. False (and
    // nothing changes) without the right.
    bool Open(TPermissionSet rights);
    bool IsOpen() const { return open_; }
    // Loads the problem at the position (0 after the last); without a file the fix closes.
    void LoadCurrentProblem();
    void Skip();
    // Moves the shown problem and its sidecar into "deleted"; false when it stays.
    bool Delete();
    // Back to the batch view.
    void Exit();

    // `NewBarCode`.
    const QStringList& Candidates() const { return candidates_; }
    const QString& Text() const { return text_; }
    void SetText(const QString& text) { text_ = text; }
    void SelectCandidate(int index);
    // Enter in `NewBarCode`: a document barcode becomes the document type, anything else is
    // accepted.
    AcceptOutcome Enter();
    AcceptOutcome Accept();

    // "Specify Document Type".
    bool DocumentTypesShown() const;
    const QStringList& DocumentTypeItems() const { return documentItems_; }
    const QString& DocumentTypeText() const { return documentText_; }
    void SetDocumentTypeText(const QString& text);
    void SelectDocumentType(int index);
    // Leaving the combo: a text that names no definition is cleared.
    void LeaveDocumentTypes();
    bool AcceptDocumentEnabled() const { return acceptDocumentEnabled_; }
    void AcceptDocumentType() { acceptDocumentEnabled_ = false; }

    // "Page Number".
    bool PageNumberShown() const { return pageShown_; }
    const QStringList& PageNumberItems() const { return pageItems_; }
    const QString& PageNumberText() const { return pageText_; }
    int PageLimit() const { return pageLimit_; }
    void SetPageNumberText(const QString& text);
    bool AcceptPageNumberEnabled() const { return acceptPageEnabled_; }
    // Confirms the page number; false (still unconfirmed) when it is not one of 1 to the limit.
    bool ConfirmPageNumber();

    // "&Detect Barcodes": reads the shown page anew; false when nothing was read.
    bool DetectBarcodes();
    // The tool bar's turns: adds 90 or 180 degrees (modulo 360).
    void Rotate(int degrees);
    int Rotation() const { return rotation_; }

    // The shown problem.
    const QStringList& Files() const { return files_; }
    int Position() const { return position_; }
    const QString& CurrentFile() const { return current_; }
    QString CurrentPath() const;
    bool IsFaxProblem() const { return fax_; }
    const QString& ProblemText() const { return problemText_; }
    // The caption of "Specify Image Name".
    QString NameCaption() const;
    const PageBuffer& Page() const { return page_; }
    double VerticalResolution() const { return yDpi_; }
    const QString& LastMessage() const { return lastMessage_; }

    // The Barcodes dialog opened from "Edit List": the entries it starts with, and what its
    // OK hands back.
    QStringList BarcodeListEntries() const;
    void ApplyBarcodeList(const QStringList& entries);

signals:
    // A problem is loaded: the view shows `path` at its height, unturned.
    void problemLoaded(const QString& path);
    // The fix is over: the batch view returns (it switches the storage timer on again).
    void closed();
    // Candidates, texts, combos or the problem text changed.
    void changed();
    // A message for the operator.
    void message(const QString& text);
    void focusRequested(FixControl control);
    // "Edit List" is wanted (an alias profile asks for the linked barcode).
    void editListRequested();

private:
    struct Target;
    bool LoadProblemFile(const QString& path);
    void ReadSidecar(const QString& path);
    void ResetDocumentType();
    void SetCandidates(QStringList entries, bool listedLabel);
    QString FriendlyName() const;
    QString TypedTag(bool forced) const;
    const TDocumentDefinition* FindDocument(int id) const;
    QString DocumentComboText(const TDocumentDefinition& definition) const;
    bool IsDocumentBarcode(const QString& text, QString* caption) const;
    AcceptOutcome AcceptOne(const QString& text, const QString& suffix);
    AcceptOutcome AcceptAll(const QString& suffix);
    AcceptOutcome Refuse(const QString& text);
    AcceptOutcome TakenElsewhere();
    // Takes the current problem for this station; false when it is gone.
    bool Take();
    void ReleaseTaken();
    QString TakenPath() const;
    // Removes the written problem (taken image, then sidecar) and shows the next; F17 when
    // the image cannot go.
    void FinishProblem();
    void ReturnTakenFiles();
    // The fix is over: the batch view returns and the storage timer goes on again.
    void Close();
    void Log(const QString& line) const;
    void Show(const QString& text);

    ProblemFixEnvironment env_;
    TBcodeExtra patterns_;
    TKCodabar measure_; // the fix's own context: measures the page before it is written
    TDocumentDetectionStream* store_ = nullptr;
    std::vector<TDocumentDefinition> definitions_;

    bool open_ = false;
    QStringList files_;
    int position_ = 0;
    QString current_;
    bool fax_ = false;
    PageBuffer page_;
    double yDpi_ = 0;
    int rotation_ = 0;
    QString problemText_;
    QStringList candidates_;
    QString text_;
    QString principalWritten_; // "*All": the principal's image once written for this problem

    QStringList documentItems_;
    QString documentText_;
    bool acceptDocumentEnabled_ = true;
    bool pageShown_ = false;
    QStringList pageItems_;
    QString pageText_ = QStringLiteral("0");
    int pageLimit_ = 0;
    bool acceptPageEnabled_ = false;
    QString lastMessage_;
};

} // namespace pv
