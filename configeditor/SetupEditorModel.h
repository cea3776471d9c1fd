#pragma once
// The setup editor without its window: the working list of pagevane.inf, the value of every
// control as plain data, the field rules, the checks before writing, and the new lines that a
// save writes. The window (TPageVaneSetupForm) only shows this state and reports the user's
// edits back to it.

#include "SetupFile.h"
#include "SetupInformation.h"
#include "SetupLoader.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace pv {

// A drop-down list: its entries and the chosen one. A value read from the file that none of
// the entries shows is kept as one more entry at the end (`extraIndex`), so that it is shown
// and written back as read.
struct ChoiceList {
    QStringList items;
    int current = -1;
    int extraIndex = -1;
    QString CurrentText() const { return items.value(current); }
    friend bool operator==(const ChoiceList&, const ChoiceList&) = default;
};

// One row of the "Directories" page (records 1 to 9).
struct DirectoryRow {
    int record = 0;
    QString label;       // field 2 of the record
    QString help;        // field 4 of the record
    QString text;        // the folder (records 5 and 8: the folder part only)
    QString namePart;    // record 5: the image pattern; record 8: the file mask
    bool hidden = false; // the description says "obsolete"
    bool shown = true;   // row 7 is not shown in the modes that have no disc writer
    bool checked = true; // row 7's check box; the other rows have none
    QString savedText;   // row 7: the folder kept while the box is unchecked
    friend bool operator==(const DirectoryRow&, const DirectoryRow&) = default;
};

// Names of the fields that a check can mark red.
namespace EditorField {
inline constexpr char MinimumPageHeight[] = "MinimumPageHeight";
inline constexpr char DigitsMinimum[] = "DigitsMinimum";
inline constexpr char DigitsMaximum[] = "DigitsMaximum";
inline constexpr char ScannerId[] = "ScannerId";
inline constexpr char ViewableSize[] = "ViewableSize";
inline constexpr char BackupSize[] = "BackupSize";
inline constexpr char Options[] = "Options";
inline constexpr char CertificateCommonName[] = "CertificateCommonName";
inline constexpr char CertificateSerialNumber[] = "CertificateSerialNumber";
inline constexpr char CertificateEmail[] = "CertificateEmail";
QString DirectoryRow(int record); // "Directory<record>"
} // namespace EditorField

// "Barcode Formats" items; the blank items carry nothing.
inline constexpr int kBarcodeFormatCount = 15;
QString BarcodeFormatItem(int index);
// "Other Options" items 0 to 8.
inline constexpr int kOtherOptionCount = 9;
QString OtherOptionItem(int index);
// The lists of the window, in their order.
QStringList OperatingModeItems();
QStringList StorageResolutionItems();
QStringList ColourDepthItems();
QStringList ScanLineItems();
QStringList FalsePositiveItems();
QStringList SearchOptionItems();

// Every control of the five pages.
struct SetupFormValues {
    // Scanning
    ChoiceList mode;                   // 16
    QString scannerId;                 // 18
    QString minimumPageHeight = "800"; // 14
    QString viewableSize;              // 19 part 1
    QString backupSize;                // 19 part 2
    ChoiceList storageResolution;      // 19 part 3
    ChoiceList colourDepth;            // 24
    bool showLisCounter = false;       // 22
    bool signWithCertificate = false;  // 21
    QString certificateStore;
    QString certificateCommonName;
    QString certificateSerialNumber;
    QString certificateEmail;

    // Barcode
    QString digitsMinimum; // 13
    QString digitsMaximum;
    std::array<bool, kBarcodeFormatCount> barcodeFormats{}; // 15
    int searchOption = -1;                                  // 15, 0 to 3
    std::array<bool, kOtherOptionCount> otherOptions{};     // 15, 25, 30, 32, 28
    QString entityValidation;                               // 23
    QString allowedValidation;                              // 31
    std::array<bool, kBarcodeSizeCount> barcodeSizes{};     // 29
    ChoiceList scanLines;                                   // 26
    ChoiceList falsePositiveThreshold;                      // 27
    QString friendlyEntityName;                             // 33

    // Directories
    std::vector<DirectoryRow> directories; // records 1 to 9, in order

    // Documents and Security
    bool securityEnabled = false; // 20 flag
    QString securityDomain;       // 20 domain, kept as read
    std::vector<DocumentTypeRow> documents;

    friend bool operator==(const SetupFormValues&, const SetupFormValues&) = default;
};

// A message to show, with its caption; empty when there is nothing to say.
struct EditorMessage {
    QString text;
    QString caption;
    bool isEmpty() const { return text.isEmpty(); }
};

// The outcome of a check: the message and the fields it marks red.
struct EditorCheck {
    bool ok = true;
    EditorMessage message;
    QSet<QString> redFields;
};

inline constexpr char kInvalidFieldMessage[] =
    "One or more values is invalid.\n\nFields have been indicated in RED";
inline constexpr char kInvalidFieldCaption[] = "Invalid Field Entry";
inline constexpr char kInvalidDocumentCaption[] = "Invalid Document Entry";
inline constexpr char kCertificateNotSetMessage[] = "Your Certificate details are not set";
inline constexpr char kCertificateNotSetCaption[] = "Security Setting Problem";
inline constexpr char kStationRefusesCaption[] = "Setup Refused";

class SetupEditorModel {
public:
    SetupEditorModel();

    // Puts `lines` into the working list and every control (the editor reading). The messages
    // of the reading (empty file, not a valid setup file, a record 14 that is not an integer)
    // are returned in order; the values read stay in the controls either way. Marks the setup
    // unchanged.
    std::vector<EditorMessage> Apply(const QStringList& lines);

    const QStringList& WorkingList() const { return working_; }
    const SetupFormValues& Form() const { return form_; }
    // The view writes the user's edits here; a change of a field that counts marks the
    // setup changed (MarkChanged).
    SetupFormValues& EditForm() { return form_; }
    bool Unchanged() const { return unchanged_; }
    void MarkChanged();
    void MarkUnchanged() { unchanged_ = true; }
    const QSet<QString>& RedFields() const { return red_; }
    // The certificate record 21 names was not found in its store: its three fields turn red.
    void SetCertificateMissing(bool missing);
    void ClearRed(const QString& field) { red_.remove(field); }

    // Field behaviour.
    void SetMode(int index);
    void SetRow7Checked(bool checked);
    // Row 7 is shown in every mode except "Remote Scanner" and "Peer Group Member".
    bool Row7Shown() const;
    // Signing controls follow row 7's check box.
    bool SigningAvailable() const;
    void LeaveViewableSize();
    void LeaveBackupSize();
    // Digit edits turn back to the normal colour once both are positive, max >= min.
    void DigitsEdited();
    // The four 2-bar sizes need any symbology except Code 128; the 4-bar sizes need Code 128.
    bool BarcodeSizeEnabled(int index) const;
    // "Stop searching after first barcode" follows the search option on every change.
    void ApplyStopAfterFirstRule();
    DirectoryRow* Row(int record);
    const DirectoryRow* Row(int record) const;

    // The options word of the controls.
    OptionsWord Options() const;
    // The value of every record 1 to 9 and 13 to 33 as the controls hold it. A record whose
    // controls still hold what was read is given as read, byte for byte.
    std::vector<SetupRecordValue> RecordValues() const;

    // Checks before writing: the digit and height fields, the document grid and the
    // certificate details (signing on).
    EditorCheck CheckFields();
    // The new working list the controls give; nullopt and `error` when a value cannot stand
    // in the file.
    std::optional<QStringList> BuildLines(QString* error) const;
    // Whether the station would accept `lines`: its loader and the Scanner ID check. A refusal
    // names the fields it concerns (they turn red).
    EditorCheck CheckStationAccepts(const QStringList& lines);

private:
    EditorSetupReading ApplyReading(const QStringList& lines);
    void BuildDirectoryRows(const QStringList& lines);

    QStringList working_;
    SetupFormValues form_;
    // What the controls gave right after the reading, per record, and the values as read: a
    // record whose controls give the same again is written back as read.
    QMap<int, QString> baseline_;
    QMap<int, QString> asRead_;
    QSet<QString> red_;
    bool unchanged_ = true;
};

} // namespace pv
