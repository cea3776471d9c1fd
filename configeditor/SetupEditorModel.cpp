/*
 * Holds the setup editor's form between a setup file's lines and the values written back. Apply
 * reads the lines into SetupFormValues and records two things for each setting record: the text as
 * read and the text the fresh controls give, called the baseline. The view edits the form through
 * setters, and each setter keeps the rules that tie controls together. RecordValues turns the form
 * back into record values, keeping the text as read wherever a control still gives its baseline.
 * BuildLines merges those values into the lines of the last Apply, and CheckFields and
 * CheckStationAccepts mark bad fields red before saving.
 */
#include "SetupEditorModel.h"

#include "SetupLoader.h"

#include <algorithm>

namespace pv {

namespace {

const QString kDisabled = QString::fromLatin1(kDriveDisabled);

// "Barcode Formats": the item and the option bit it sets (0 for the blank items).
struct FormatItem {
    const char* text;
    std::uint32_t bit;
};
// The array order is the item order of the "Barcode Formats" list, so kCode128Item must stay the
// index of the "CODE 128" entry.
constexpr FormatItem kFormats[kBarcodeFormatCount] = {
    {"CODABAR", BarcodeOption::Codabar},
    {"Codabar Check Digit", BarcodeOption::CodabarCheckDigit},
    {"Codabar Start Char 'A'", BarcodeOption::CodabarStartA},
    {"Codabar Start Char 'B'", BarcodeOption::CodabarStartB},
    {"Codabar Start Char 'C'", BarcodeOption::CodabarStartC},
    {"Codabar Start Char 'D'", BarcodeOption::CodabarStartD},
    {"", 0},
    {"CODE 39", BarcodeOption::Code39},
    {"Code39 Check Digit", BarcodeOption::Code39CheckDigit},
    {"", 0},
    {"CODE 25", BarcodeOption::Code25},
    {"Code 25 Check Digit", BarcodeOption::Code25CheckDigit},
    {"Code 25 Drop Leading 0", BarcodeOption::Code25DropLeadingZero},
    {"", 0},
    {"CODE 128", BarcodeOption::Code128},
};
constexpr int kCode128Item = 14;

// "Other Options" items 0 to 4 set option bits; items 5 to 8 are records 25, 30, 32 and 28.
constexpr FormatItem kOtherOptions[kOtherOptionCount] = {
    {"Punctuation not valid", BarcodeOption::PunctuationNotValid},
    {"Scanner's Deskew mode leaves remnant", BarcodeOption::DeskewLeavesRemnant},
    {"Automatically Invert", BarcodeOption::AutomaticallyInvert},
    {"Stop searching after first barcode", BarcodeOption::StopAfterFirst},
    {"Background is White", BarcodeOption::BackgroundIsWhite},
    {"Auto Accept ALL Entity barcodes (Duplicate)", 0},
    {"Auto Accept ALL Entity barcodes (Alias)", 0},
    {"Auto Accept ALL Allowed barcodes (Alias)", 0},
    {"Require Document Detection", 0},
};
// These are indexes into kOtherOptions, except kSearchWholeAndCrop, which is an index into
// SearchOptionItems.
constexpr int kStopAfterFirstItem = 3;
constexpr int kDuplicateItem = 5;
constexpr int kAliasEntitiesItem = 6;
constexpr int kAliasAllowedItem = 7;
constexpr int kDocumentDetectionItem = 8;
constexpr int kSearchWholeAndCrop = 3;

// A list whose chosen entry is `index` when that is one of its entries; otherwise the value
// read is kept as an extra entry and chosen.
ChoiceList Choice(const QStringList& items, std::optional<int> index, const QString& asRead) {
    ChoiceList list;
    list.items = items;
    // Example: the four resolution items with index 5 and text "400" get "400" appended as entry
    // 4, which is chosen. A missing or negative index takes the same path.
    if (index && *index >= 0 && *index < items.size()) {
        list.current = *index;
    } else {
        list.items << asRead;
        list.extraIndex = int(list.items.size()) - 1;
        list.current = list.extraIndex;
    }
    return list;
}

// A list of numbers 1..n kept as index + 1: an empty or non-numeric value is the default
// (as the station reads it), a number outside the list an extra entry.
ChoiceList NumberChoice(const QStringList& items, const QString& asRead, int defaultValue) {
    // Example for scan lines, default 3: a value that does not parse chooses index 2, "5" chooses
    // index 4, and "12" is past the ten items, so it becomes an extra entry.
    const auto n = ParseSetupInteger(asRead);
    if (!n) return Choice(items, defaultValue - 1, asRead);
    if (*n >= 1 && *n <= items.size()) return Choice(items, int(*n) - 1, asRead);
    return Choice(items, std::nullopt, asRead);
}

// The value a numbered list gives: index + 1, or the extra entry as read.
QString NumberChoiceValue(const ChoiceList& list) {
    // When the extra entry is not the current one, the value is the index plus one, so current 2
    // gives "3".
    if (list.current == list.extraIndex && list.extraIndex >= 0) return list.CurrentText();
    return QString::number(list.current + 1);
}

QString Flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
QString YesNo(bool on) {
    return on ? QStringLiteral("Yes") : QStringLiteral("No");
}

std::optional<qint64> ToNumber(const QString& text) {
    return ParseSetupInteger(text.trimmed());
}

// The last value of each setting record in `lines`, as written.
QMap<int, QString> ValuesAsRead(const QStringList& lines) {
    // A record that occurs more than once keeps its last value, since insert replaces the earlier
    // one.
    QMap<int, QString> values;
    for (const QString& text : lines)
        if (const auto line = ParseSetupLine(text); line && IsSettingRecord(line->number))
            values.insert(line->number, line->value);
    return values;
}

// The record's first separator is used to join its parts; a record with no separators is treated
// as a single part.
QChar JoinOf(int record) {
    const QString seps = SetupValueSeparators(record);
    return seps.isEmpty() ? QChar() : seps[0];
}

QString Joined(const SetupRecordValue& v) {
    const QChar join = JoinOf(v.record);
    return join.isNull() ? v.parts.value(0) : v.parts.join(join);
}

} // namespace

QString EditorField::DirectoryRow(int record) {
    return QStringLiteral("Directory%1").arg(record);
}

QString BarcodeFormatItem(int index) {
    return index >= 0 && index < kBarcodeFormatCount ? QString::fromLatin1(kFormats[index].text) : QString();
}
QString OtherOptionItem(int index) {
    return index >= 0 && index < kOtherOptionCount ? QString::fromLatin1(kOtherOptions[index].text)
                                                   : QString();
}
QStringList OperatingModeItems() {
    QStringList items;
    for (int code = 1; code <= 6; ++code)
        items << OperatingModeListText(static_cast<OperatingMode>(code));
    return items;
}
QStringList StorageResolutionItems() {
    return {QStringLiteral("As Scanned"), QStringLiteral("220"), QStringLiteral("250"),
            QStringLiteral("300")};
}
QStringList ColourDepthItems() {
    return {QStringLiteral("Black and White (1-bit)"), QStringLiteral("Low Level Grey (4-bit)"),
            QStringLiteral("Grey Scale (8-bit)"), QStringLiteral("Low Level Colour (8-bit)"),
            QStringLiteral("True Colour (24-bit)")};
}
QStringList ScanLineItems() {
    return {QStringLiteral("Single"),  QStringLiteral("Second"),  QStringLiteral("Third"),
            QStringLiteral("Fourth"),  QStringLiteral("Fifth"),   QStringLiteral("Sixth"),
            QStringLiteral("Seventh"), QStringLiteral("Eightth"), QStringLiteral("Ninth"),
            QStringLiteral("Tenth")};
}
QStringList FalsePositiveItems() {
    QStringList items;
    for (int i = 1; i <= 15; ++i)
        items << QString::number(i);
    return items;
}
QStringList SearchOptionItems() {
    return {QStringLiteral("Search Target Area only"),
            QStringLiteral("Search Target Area then Whole Document"),
            QStringLiteral("Always search whole document"), QStringLiteral("Search Whole Document and crop")};
}

SetupEditorModel::SetupEditorModel() {
    // These are the defaults until a setup is applied: the first entry of each list, the third
    // scan line and threshold 12.
    form_.mode = Choice(OperatingModeItems(), 0, {});
    form_.storageResolution = Choice(StorageResolutionItems(), 0, {});
    form_.colourDepth = Choice(ColourDepthItems(), 0, {});
    form_.scanLines = Choice(ScanLineItems(), 2, {});
    form_.falsePositiveThreshold = Choice(FalsePositiveItems(), 11, {});
}

std::vector<EditorMessage> SetupEditorModel::Apply(const QStringList& lines) {
    std::vector<EditorMessage> messages;
    // An empty file leaves the previous form, working lines and red marks as they were.
    if (lines.isEmpty()) {
        messages.push_back(
            {QString::fromLatin1(kEmptySetupMessage), QString::fromLatin1(kEmptySetupCaption)});
        return messages;
    }
    working_ = lines;
    // Red marks of the previous file are dropped before this reading may add its own.
    red_.clear();
    const EditorSetupReading reading = ApplyReading(lines);
    if (!reading.valid) messages.push_back({reading.message, reading.caption});
    // A record 14 that is not a number is shown as read, in red, and the reading has gone on.
    const QString height = asRead_.value(14);
    if (!ToNumber(height)) {
        red_.insert(QString::fromLatin1(EditorField::MinimumPageHeight));
        messages.push_back({NotAnIntegerMessage(height), QString::fromLatin1(kInvalidFieldCaption)});
    }
    // Loading a file is not a user change; MarkChanged is what clears this flag.
    unchanged_ = true;
    return messages;
}

EditorSetupReading SetupEditorModel::ApplyReading(const QStringList& lines) {
    const EditorSetupReading reading = ReadSetupForEditor(lines);
    const setupinformation& s = reading.setup;
    // asRead_ must be filled here, before the lists below take their extra entries from it and
    // before the baseline is built.
    asRead_ = ValuesAsRead(lines);
    SetupFormValues f;

    const int mode = static_cast<int>(s.mode);
    // Modes are coded from 1, so code 1 is list index 0. A code of 0 or below, or one past the six
    // items, shows the record 16 text as an extra entry.
    f.mode = Choice(OperatingModeItems(), mode >= 1 ? std::optional<int>(mode - 1) : std::nullopt,
                    asRead_.value(16));
    f.scannerId = s.scannerID;
    f.minimumPageHeight = asRead_.value(14);
    // Record 19 holds the viewable size, the backup size and a resolution index, separated by ":".
    // "100:80:2" gives 100, 80 and the item "250"; missing parts come out empty.
    const QStringList size = asRead_.value(19).split(QLatin1Char(':'));
    f.viewableSize = size.value(0);
    f.backupSize = size.value(1);
    const auto resolution = ParseSetupInteger(size.value(2));
    f.storageResolution =
        Choice(StorageResolutionItems(), resolution ? std::optional<int>(int(*resolution)) : std::nullopt,
               size.value(2));
    const QString depth = asRead_.value(24);
    const QStringList depths = ColourDepthItems();
    // The depth is matched against item text, ignoring case and surrounding spaces; any other text
    // is kept as read.
    const auto depthIndex = std::find_if(depths.begin(), depths.end(), [&](const QString& item) {
        return item.compare(depth.trimmed(), Qt::CaseInsensitive) == 0;
    });
    f.colourDepth = Choice(depths,
                           depthIndex == depths.end() ? std::nullopt
                                                      : std::optional<int>(int(depthIndex - depths.begin())),
                           depth);
    f.showLisCounter = s.showLISCounter;
    f.signWithCertificate = s.signWithCertificate;
    // Part 0 of record 21, the signing flag, is taken from the parsed setup; parts 1 to 4 are
    // taken as written.
    const QStringList certificate = asRead_.value(21).split(QLatin1Char('~'));
    f.certificateStore = certificate.value(1);
    f.certificateCommonName = certificate.value(2);
    f.certificateSerialNumber = certificate.value(3);
    f.certificateEmail = certificate.value(4);

    const QStringList digits = asRead_.value(13).split(QLatin1Char(','));
    f.digitsMinimum = digits.value(0);
    f.digitsMaximum = digits.value(1);
    const OptionsWord options = s.options();
    for (int i = 0; i < kBarcodeFormatCount; ++i)
        f.barcodeFormats[size_t(i)] = kFormats[i].bit != 0 && options.has(kFormats[i].bit);
    // -1 when the options word names no search option.
    f.searchOption = options.searchOption().value_or(-1);
    for (int i = 0; i < kDuplicateItem; ++i)
        f.otherOptions[size_t(i)] = options.has(kOtherOptions[i].bit);
    f.otherOptions[kDuplicateItem] = s.duplicateEntities;
    f.otherOptions[kAliasEntitiesItem] = s.aliasEntities;
    f.otherOptions[kAliasAllowedItem] = s.aliasAllowed;
    f.otherOptions[kDocumentDetectionItem] = s.requireDocumentDetection;
    f.entityValidation = s.entityValidation;
    f.allowedValidation = s.allowedValidation;
    f.barcodeSizes = s.barcodeSizes;
    // The defaults are values, not indexes: 3 scan lines and a threshold of 12.
    f.scanLines = NumberChoice(ScanLineItems(), asRead_.value(26), 3);
    f.falsePositiveThreshold = NumberChoice(FalsePositiveItems(), asRead_.value(27), 12);
    f.friendlyEntityName = s.friendlyEntityName;

    f.securityEnabled = s.documentSecurity;
    f.securityDomain = s.securityDomain;
    f.documents = DocumentTypeRows(lines);
    form_ = f;
    // The directory rows are built after form_ is replaced, because they are stored in form_ and
    // row 7 depends on the mode just read.
    BuildDirectoryRows(lines);

    // What the controls give now is the baseline: a record that still gives it on saving is
    // written as read. Codabar's start character 'A', added by the reading, is a change.
    baseline_.clear();
    // baseline_ was just cleared, so RecordValues substitutes nothing here and returns the plain
    // control values that become the baseline.
    for (const SetupRecordValue& v : RecordValues())
        baseline_.insert(v.record, Joined(v));
    if (reading.codabarStartAdded) baseline_.remove(15);
    return reading;
}

void SetupEditorModel::BuildDirectoryRows(const QStringList& lines) {
    form_.directories.clear();
    QMap<int, SUFline> records;
    // Only records 1 to 9 are kept, a later line replacing an earlier one with the same number; a
    // record that is absent gives a row with empty texts.
    for (const QString& text : lines)
        if (const auto line = ParseSetupLine(text); line && line->number >= 1 && line->number <= 9)
            records.insert(line->number, *line);
    for (int record = 1; record <= 9; ++record) {
        const SUFline line = records.value(record);
        DirectoryRow row;
        row.record = record;
        row.label = line.name;
        row.help = line.description;
        // A row whose description mentions "obsolete" is hidden but is still written back by
        // RecordValues.
        row.hidden = line.description.contains(QLatin1String("obsolete"), Qt::CaseInsensitive);
        row.text = line.value;
        if (record == 5 || record == 8) {
            // Records 5 and 8 are split after the last "/": "/data/out/file.txt" gives
            // "/data/out/" and "file.txt". Without a "/", the folder part is empty and the whole
            // value becomes the name.
            const qsizetype at = line.value.lastIndexOf(QLatin1Char('/'));
            row.text = line.value.left(at + 1);
            row.namePart = line.value.mid(at + 1);
        }
        // Row 7 counts as checked unless its value is the disabled marker.
        if (record == 7) row.checked = line.value != kDisabled;
        form_.directories.push_back(row);
    }
    if (DirectoryRow* row7 = Row(7)) row7->shown = Row7Shown();
}

void SetupEditorModel::SetCertificateMissing(bool missing) {
    // The three certificate identity fields are marked or cleared together.
    for (const char* field : {EditorField::CertificateCommonName, EditorField::CertificateSerialNumber,
                              EditorField::CertificateEmail}) {
        if (missing)
            red_.insert(QString::fromLatin1(field));
        else
            red_.remove(QString::fromLatin1(field));
    }
}

void SetupEditorModel::MarkChanged() {
    unchanged_ = false;
    // Every change reapplies the stop-after-first rule, so the rule holds whichever control
    // changed.
    ApplyStopAfterFirstRule();
}

DirectoryRow* SetupEditorModel::Row(int record) {
    for (DirectoryRow& row : form_.directories)
        if (row.record == record) return &row;
    return nullptr;
}
const DirectoryRow* SetupEditorModel::Row(int record) const {
    for (const DirectoryRow& row : form_.directories)
        if (row.record == record) return &row;
    return nullptr;
}

void SetupEditorModel::ApplyStopAfterFirstRule() {
    // Stop after first barcode is forced on for every search option except "Search Whole Document
    // and crop", where it is forced off; -1 counts as on.
    form_.otherOptions[kStopAfterFirstItem] = form_.searchOption != kSearchWholeAndCrop;
}

void SetupEditorModel::SetMode(int index) {
    // Row 7's visibility follows the new mode before the change is recorded.
    form_.mode.current = index;
    if (DirectoryRow* row7 = Row(7)) row7->shown = Row7Shown();
    MarkChanged();
}

// Compares item texts, so an extra entry kept from an unknown mode leaves row 7 shown.
bool SetupEditorModel::Row7Shown() const {
    const QString text = form_.mode.CurrentText();
    return text != OperatingModeListText(OperatingMode::Remote) &&
           text != OperatingModeListText(OperatingMode::PeerGroup);
}

void SetupEditorModel::SetRow7Checked(bool checked) {
    DirectoryRow* row = Row(7);
    if (!row || row->checked == checked) return;
    row->checked = checked;
    // Example: unchecking a row holding "/scans" stores "/scans" and shows the disabled marker,
    // and checking it again restores "/scans". A row whose text already was the marker stores an
    // empty text instead.
    if (!checked) {
        row->savedText = row->text == kDisabled ? QString() : row->text;
        row->text = kDisabled;
    } else if (row->text == kDisabled) {
        row->text = row->savedText;
    }
}

bool SetupEditorModel::SigningAvailable() const {
    const DirectoryRow* row = Row(7);
    // Signing is written as on only while row 7 is present and checked.
    return row && row->checked;
}

void SetupEditorModel::LeaveViewableSize() {
    const auto viewable = ToNumber(form_.viewableSize);
    const auto backup = ToNumber(form_.backupSize);
    // The viewable size is capped at 100 first and then at the backup size, so 120 with a backup
    // of 80 becomes 100, then 80. A value that is not a number is left as typed.
    if (viewable && *viewable > 100) form_.viewableSize = QStringLiteral("100");
    const auto now = ToNumber(form_.viewableSize);
    if (now && backup && *now > *backup) form_.viewableSize = QString::number(*backup);
}

void SetupEditorModel::LeaveBackupSize() {
    const auto backup = ToNumber(form_.backupSize);
    // Unlike the viewable size, a backup size that is not a number is replaced with 100.
    if (!backup || *backup > 100) form_.backupSize = QStringLiteral("100");
}

void SetupEditorModel::DigitsEdited() {
    const QString minField = QString::fromLatin1(EditorField::DigitsMinimum);
    const QString maxField = QString::fromLatin1(EditorField::DigitsMaximum);
    // This only clears marks set earlier and never adds them, so typing cannot turn a field red.
    if (!red_.contains(minField) && !red_.contains(maxField)) return;
    const auto minimum = ToNumber(form_.digitsMinimum);
    const auto maximum = ToNumber(form_.digitsMaximum);
    // Both marks are cleared together, and only once both values are positive and the maximum is
    // not below the minimum: 4 and 10 clears them, 10 and 4 keeps them.
    if (minimum && maximum && *minimum > 0 && *maximum > 0 && *maximum >= *minimum) {
        red_.remove(minField);
        red_.remove(maxField);
    }
}

bool SetupEditorModel::BarcodeSizeEnabled(int index) const {
    // Sizes 4 and up belong to Code 128; sizes 0 to 3 are enabled while any other format item is
    // checked.
    if (index >= 4) return form_.barcodeFormats[kCode128Item];
    for (int i = 0; i < kBarcodeFormatCount; ++i)
        if (i != kCode128Item && form_.barcodeFormats[size_t(i)]) return true;
    return false;
}

OptionsWord SetupEditorModel::Options() const {
    OptionsWord word;
    // Only items that carry a bit are written; the blank items carry none.
    for (int i = 0; i < kBarcodeFormatCount; ++i)
        if (kFormats[i].bit) word.set(kFormats[i].bit, form_.barcodeFormats[size_t(i)]);
    for (int i = 0; i < kDuplicateItem; ++i)
        word.set(kOtherOptions[i].bit, form_.otherOptions[size_t(i)]);
    word.setSearchOption(form_.searchOption);
    return word;
}

std::vector<SetupRecordValue> SetupEditorModel::RecordValues() const {
    const auto one = [](int record, const QString& value) { return SetupRecordValue{record, {value}}; };
    std::vector<SetupRecordValue> values;
    for (const DirectoryRow& row : form_.directories) {
        QString value = row.text;
        // Records 5 and 8 join the folder part and the name part again.
        if (row.record == 5 || row.record == 8) value += row.namePart;
        // An unchecked row 7 is written as the disabled marker, whatever text it holds.
        if (row.record == 7 && !row.checked) value = kDisabled;
        values.push_back(one(row.record, value));
    }
    const SetupFormValues& f = form_;
    values.push_back({13, {f.digitsMinimum.trimmed(), f.digitsMaximum.trimmed()}});
    values.push_back(one(14, f.minimumPageHeight.trimmed()));
    values.push_back(one(15, QString::number(Options().bits())));
    // Mode index i is written as the word for mode code i + 1, undoing the reading's minus one; an
    // extra entry is written as read.
    values.push_back(one(16, f.mode.current == f.mode.extraIndex
                                 ? f.mode.CurrentText()
                                 : OperatingModeWord(static_cast<OperatingMode>(f.mode.current + 1))));
    values.push_back(one(18, f.scannerId.trimmed()));
    // Resolution is written as the list index, "0" for "As Scanned", the same form in which it was
    // read.
    const QString resolution = f.storageResolution.current == f.storageResolution.extraIndex
                                   ? f.storageResolution.CurrentText()
                                   : QString::number(f.storageResolution.current);
    values.push_back({19, {f.viewableSize.trimmed(), f.backupSize.trimmed(), resolution}});
    values.push_back({20, {Flag(f.securityEnabled), f.securityDomain}});
    values.push_back({21,
                      {Flag(f.signWithCertificate && SigningAvailable()), f.certificateStore,
                       f.certificateCommonName, f.certificateSerialNumber, f.certificateEmail}});
    values.push_back(one(22, f.showLisCounter ? QStringLiteral("yes") : QStringLiteral("no")));
    values.push_back(one(23, f.entityValidation));
    values.push_back(one(24, f.colourDepth.CurrentText()));
    values.push_back(one(25, YesNo(f.otherOptions[kDuplicateItem])));
    values.push_back(one(26, NumberChoiceValue(f.scanLines)));
    values.push_back(one(27, NumberChoiceValue(f.falsePositiveThreshold)));
    values.push_back(one(28, YesNo(f.otherOptions[kDocumentDetectionItem])));
    QStringList sizes;
    // A size whose control is disabled is written as "0" even when it is ticked.
    for (int i = 0; i < kBarcodeSizeCount; ++i)
        sizes << Flag(f.barcodeSizes[size_t(i)] && BarcodeSizeEnabled(i));
    values.push_back({29, sizes});
    values.push_back(one(30, YesNo(f.otherOptions[kAliasEntitiesItem])));
    values.push_back(one(31, f.allowedValidation));
    values.push_back(one(32, YesNo(f.otherOptions[kAliasAllowedItem])));
    values.push_back(one(33, f.friendlyEntityName));

    // Controls that still give what they gave after the reading write the value as read.
    for (SetupRecordValue& v : values) {
        const auto base = baseline_.constFind(v.record);
        // Example: record 14 read as " 250 " gives "250" both at reading and now, so " 250 " is
        // written back. Once the user types "260", the control value is written instead.
        if (base == baseline_.constEnd() || *base != Joined(v) || !asRead_.contains(v.record)) continue;
        const QChar join = JoinOf(v.record);
        const QString read = asRead_.value(v.record);
        v.parts = join.isNull() ? QStringList{read} : read.split(join);
    }
    return values;
}

EditorCheck SetupEditorModel::CheckFields() {
    EditorCheck check;
    const auto minimum = ToNumber(form_.digitsMinimum);
    const auto maximum = ToNumber(form_.digitsMaximum);
    const auto height = ToNumber(form_.minimumPageHeight);
    // The digit fields must be positive numbers; the page height only has to be a number.
    if (!minimum || *minimum <= 0) check.redFields.insert(QString::fromLatin1(EditorField::DigitsMinimum));
    if (!maximum || *maximum <= 0) check.redFields.insert(QString::fromLatin1(EditorField::DigitsMaximum));
    if (!height) check.redFields.insert(QString::fromLatin1(EditorField::MinimumPageHeight));
    if (!check.redFields.isEmpty()) {
        check.ok = false;
        check.message = {QString::fromLatin1(kInvalidFieldMessage),
                         QString::fromLatin1(kInvalidFieldCaption)};
        // The marks are added to red_ so that they stay after the message has been shown.
        red_.unite(check.redFields);
        return check;
    }
    // Document rows are tested only after the fields pass, because the size test needs the page
    // height; the first failing row ends the check.
    for (const DocumentTypeRow& row : form_.documents) {
        const auto refuse = [&](const QString& header, const QString& cell, const QString& reason) {
            check.ok = false;
            check.message = {QStringLiteral("The ") + header + QStringLiteral(" value \"") + cell +
                                 QStringLiteral("\" in Document \"") + row.reference + QStringLiteral("\" ") +
                                 reason,
                             QString::fromLatin1(kInvalidDocumentCaption)};
        };
        const auto size = ToNumber(row.size);
        if (!size) {
            refuse(QStringLiteral("Size"), row.size, QStringLiteral("is not a valid number value."));
            return check;
        }
        if (!ToNumber(row.targetZone)) {
            refuse(QStringLiteral("TZone"), row.targetZone, QStringLiteral("is not a valid number value."));
            return check;
        }
        // Example: with a minimum page height of 5000, a row with size 4000 is refused here.
        if (*size < *height) {
            refuse(QStringLiteral("Size"), row.size,
                   QStringLiteral("is larger than the specified Minimum File Size."));
            return check;
        }
    }
    return check;
}

std::optional<QStringList> SetupEditorModel::BuildLines(QString* error) const {
    // Works on the lines of the last non-empty Apply, not on the file as it is now on disk.
    const SetupEditResult edit = ApplySetupEdit(working_, RecordValues(), form_.documents);
    if (!edit.ok) {
        if (error) *error = edit.error;
        return std::nullopt;
    }
    return edit.lines;
}

EditorCheck SetupEditorModel::CheckStationAccepts(const QStringList& lines) {
    EditorCheck check;
    // Runs the station's own loader on the lines about to be saved; lines it accepts pass with no
    // marks.
    const SetupLoadResult loaded = ParseSetupLines(lines);
    if (loaded.ok) return check;
    check.ok = false;
    check.message = {loaded.error, QString::fromLatin1(kStationRefusesCaption)};
    const QString& e = loaded.error;
    const auto red = [&](const char* field) { check.redFields.insert(QString::fromLatin1(field)); };
    // The loader's message decides which fields are marked; for the general error, the settings it
    // left at 0 are the ones marked.
    if (e == QLatin1String(kSetupContainsErrorsMessage)) {
        const setupinformation& s = loaded.setup;
        if (s.digitsRange.minimum == 0) red(EditorField::DigitsMinimum);
        if (s.digitsRange.maximum == 0) red(EditorField::DigitsMaximum);
        if (s.viewableImageSize == 0) red(EditorField::ViewableSize);
        if (s.backupImageSize == 0) red(EditorField::BackupSize);
        if (s.optionsValue == 0) red(EditorField::Options);
    } else if (e == QLatin1String(kCriticalDirectoryMessage)) {
        // Critical directories are records 1, 2, 3 and 6; each one that is empty or disabled is
        // marked.
        for (const int record : {1, 2, 3, 6})
            if (const DirectoryRow* row = Row(record); row && (row->text.isEmpty() || row->text == kDisabled))
                check.redFields.insert(EditorField::DirectoryRow(record));
    } else if (e == QLatin1String(kBarcodeParameterMessage)) {
        red(EditorField::Options);
    } else if (!ScannerIdSetupError(SetupScannerId(lines), ScannerIdSource::SetupRecord).isEmpty()) {
        red(EditorField::ScannerId);
    } else {
        red(EditorField::MinimumPageHeight); // the one record whose conversion error stops the loader
    }
    red_.unite(check.redFields);
    return check;
}

} // namespace pv
