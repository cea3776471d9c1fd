/*
 * Turns a setup file's numbered records into a setupinformation along two paths: the station's
 * (LoadSetupFile, ParseSetupLines) and the editor's (ReadSetupForEditor). Both call ReadLines,
 * which hands setting records to ReadSetting and document records to ReadDocumentType, collecting
 * a stopping error and a validity count in a ReadingState. The station path starts all nine
 * folders as the disabled text, adds separators to folders, takes a scanner ID from ScannerID.txt
 * when record 18 is empty, and then checks the values in a fixed order. The editor path counts
 * validity points and needs 17 of them with no zero value. Only a record 14 that is not an integer
 * stops either reading.
 */
#include "SetupLoader.h"

#include "SafeName.h"
#include "SetupFile.h"

#include <QDir>
#include <QFile>

#include <limits>
#include <optional>

namespace pv {

namespace {

enum class Reader { Station, Editor };

// Nothing when the text does not parse or lies outside 32 bits; "3000000000" fails.
std::optional<std::int32_t> ToInt32(const QString& text) {
    const auto v = ParseSetupInteger(text);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// "Yes" when the first character after trimming is 'y' or 'Y'.
bool IsYes(const QString& value) {
    // Whitespace alone gives false.
    const QString t = value.trimmed();
    return !t.isEmpty() && t[0].toLower() == QLatin1Char('y');
}

// Both parts of "min,max" as integers; the range is left alone when either fails.
bool ReadRange(const QString& value, ElementRange& range) {
    const QStringList parts = value.split(QLatin1Char(','));
    // Without a comma the second part is empty, so "5" alone fails and the range is kept.
    const auto lo = ToInt32(parts.value(0));
    const auto hi = ToInt32(parts.value(1));
    if (!lo || !hi) return false;
    range = {*lo, *hi};
    return true;
}

// Index 0 and anything outside 1 to 3 give -1.
std::int32_t ResolutionOfIndex(std::int32_t index) {
    switch (index) {
    case 1:
        return 220;
    case 2:
        return 250;
    case 3:
        return 300;
    default:
        return -1; // as scanned
    }
}

// Record 19: viewable size, backup size, resolution index, converted in order; a failure
// leaves the rest as it was and skips the resolution lookup. True when all three converted.
bool ReadImageSizes(const QString& value, setupinformation& s) {
    const QStringList parts = value.split(QLatin1Char(':'));
    const auto viewable = ToInt32(parts.value(0));
    if (!viewable) return false;
    s.viewableImageSize = *viewable;
    const auto backup = ToInt32(parts.value(1));
    if (!backup) return false;
    s.backupImageSize = *backup;
    const auto index = ToInt32(parts.value(2));
    if (!index) return false;
    s.storageResolutionIndex = *index;
    // The resolution is set only once the index converted: "500:800:3" gives sizes 500 and 800 and
    // resolution 300.
    s.storageResolution = ResolutionOfIndex(*index);
    return true;
}

// A document type record's five ":" parts; a conversion failure keeps what was read.
docdefinition ReadDocumentType(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(':'));
    docdefinition d;
    // The reference is cut to 20 characters; the tag gets a "~" first and is then cut to 10, so at
    // most 9 of its characters remain ("INV" becomes "~INV").
    d.reference = parts.value(0).left(20);
    d.tag = (QLatin1Char('~') + parts.value(1)).left(10);
    const auto size = ToInt32(parts.value(2));
    if (!size) return d;
    d.size = *size;
    const auto zone = ToInt32(parts.value(3));
    if (!zone) return d;
    d.targetZone = *zone;
    d.groups = parts.value(4);
    return d;
}

// Splits "folder/rest" at the last "/": the folder keeps the "/".
void SplitAtLastSlash(const QString& value, QString& folder, QString& rest) {
    // Without a slash the index is -1: the folder is empty and the rest is the whole value.
    const qsizetype at = value.lastIndexOf(QLatin1Char('/'));
    folder = value.left(at + 1);
    rest = value.mid(at + 1);
}

// What one pass over the lines produced besides the values.
struct ReadingState {
    QString error;         // a conversion error that stopped the reading
    int validityCount = 0; // editor only
    bool scannerIdFromSetup = false;
};

void ReadDirectory(Reader reader, int number, const QString& value, setupinformation& s) {
    QString v = value;
    // Only the station normalises folders; the editor keeps the text as written. Records 5 and 8
    // get no separator because they hold a folder and a name part that SplitStoreAndFax divides
    // later.
    if (reader == Reader::Station) {
        const QString disabled = QString::fromLatin1(kDriveDisabled);
        // The editor writes "Drive Disabled" itself for a switched-off record 7; that text
        // is not a folder and gets no separator, so that it still reads as switched off.
        if (v.isEmpty())
            v = disabled;
        else if (number != 5 && number != 8 && v != disabled && !v.endsWith(QLatin1Char('/')))
            v += QLatin1Char('/');
    }
    switch (number) {
    case 1:
        s.scanDirectory = v;
        break;
    case 2:
        s.problemsDirectory = v;
        break;
    case 3:
        s.decodedDirectory = v;
        break;
    case 4:
        s.remoteScannerDirectory = v;
        break;
    case 5:
        s.viewImageDestination = v;
        break;
    case 6:
        s.backupDestination = v;
        break;
    case 7:
        s.cdWriterDrive = v;
        break;
    case 8:
        s.faxDirectory = v;
        break;
    case 9:
        s.faxListDirectory = v;
        break;
    default:
        break;
    }
}

// Applies one setting record. Returns false when the reading must stop (record 14).
bool ReadSetting(Reader reader, int lineIndex, const SUFline& line, const QString& fallbackScannerId,
                 setupinformation& s, ReadingState& state) {
    const QString& value = line.value;
    const int number = line.number;
    // Folder records return here, before the switch over the other records.
    if (number >= 1 && number <= 9) {
        ReadDirectory(reader, number, value, s);
        // Records 1 to 9 on lines 1 to 7 (line 0 is the header) count towards validity.
        if (lineIndex >= 1 && lineIndex <= 7) ++state.validityCount;
        return true;
    }
    switch (number) {
    case 10:
        ReadRange(value, s.narrowElements);
        // Records 10 and 11 add two points each whether or not their range converted.
        state.validityCount += 2;
        break;
    case 11:
        ReadRange(value, s.wideElements);
        state.validityCount += 2;
        break;
    case 12:
        s.doubleWideElements = value;
        break;
    case 13:
        ReadRange(value, s.digitsRange);
        state.validityCount += 1;
        break;
    case 14: {
        const auto height = ToInt32(value);
        // The only record whose conversion failure stops the reading; the message quotes the
        // value.
        if (!height) {
            state.error = NotAnIntegerMessage(value);
            return false;
        }
        s.minimumDocHeight = *height;
        state.validityCount += 1;
        break;
    }
    case 15:
        // A value that does not parse keeps the previous options and adds no points; otherwise
        // each symbology in the options adds one.
        if (const auto v = ParseSetupInteger(value)) {
            s.optionsValue = *v;
            state.validityCount += s.options().symbologyCount();
        }
        break;
    case 16:
        s.mode = OperatingModeFromWord(value);
        if (s.mode != OperatingMode::None) state.validityCount += 1;
        break;
    case 17:
        s.fileFormat = FileFormatFromWord(value);
        if (s.fileFormat != FileFormat::Unknown) state.validityCount += 1;
        break;
    case 18:
        s.scannerID = value.trimmed();
        // The station falls back to the ScannerID.txt value when the record is empty and notes
        // whether the file held its own ID; the editor keeps the trimmed text.
        if (reader == Reader::Station) {
            state.scannerIdFromSetup = !s.scannerID.isEmpty();
            if (s.scannerID.isEmpty()) s.scannerID = fallbackScannerId;
        }
        break;
    case 19:
        if (ReadImageSizes(value, s)) state.validityCount += 1;
        break;
    case 20: {
        const QStringList parts = value.split(QLatin1Char(':'));
        // Security is on only when the first part is exactly "1".
        s.documentSecurity = parts.value(0) == QLatin1String("1");
        s.securityDomain = parts.value(1);
        break;
    }
    case 21: {
        const QStringList parts = value.split(QLatin1Char('~'));
        s.signWithCertificate = parts.value(0) == QLatin1String("1");
        s.certificateStore = parts.value(1);
        s.certificateCommonName = parts.value(2);
        s.certificateSerialNumber = parts.value(3);
        s.certificateEmail = parts.value(4);
        break;
    }
    case 22:
        // Unlike IsYes the value is not trimmed, so " yes" reads as no.
        s.showLISCounter = !value.isEmpty() && value[0].toLower() == QLatin1Char('y');
        break;
    case 23:
        s.entityValidation = value;
        break;
    case 24: {
        s.colourDepthText = value;
        const ColourDepth depth = ParseColourDepth(value);
        s.colourDepthBits = depth.bits;
        s.colourOutput = depth.colour;
        break;
    }
    case 25:
        s.duplicateEntities = IsYes(value);
        s.autoAcceptAllBarcodes = s.duplicateEntities;
        // Record 25 clears the alias-allowed switch; record 32 follows it in every file the
        // editor writes.
        s.aliasAllowed = false;
        break;
    case 26:
        // Defaults to 3 when the value is not an integer.
        s.scanLines = ToInt32(value).value_or(3);
        break;
    case 27:
        // Defaults to 12 when the value is not an integer.
        s.falsePositiveThreshold = ToInt32(value).value_or(12);
        break;
    case 28:
        s.requireDocumentDetection = IsYes(value);
        break;
    case 29: {
        const QStringList parts = value.split(QLatin1Char('~'));
        // Parts that are missing or not "1" switch their size off.
        for (int i = 0; i < kBarcodeSizeCount; ++i)
            s.barcodeSizes[size_t(i)] = parts.value(i) == QLatin1String("1");
        break;
    }
    case 30:
        s.aliasEntities = IsYes(value);
        // Only a yes sets auto-accept; a no leaves what record 25 set.
        if (s.aliasEntities) s.autoAcceptAllBarcodes = true;
        break;
    case 31:
        s.allowedValidation = value.trimmed();
        break;
    case 32:
        s.aliasAllowed = IsYes(value);
        if (s.aliasAllowed) s.autoAcceptAllBarcodes = true;
        break;
    case 33:
        s.friendlyEntityName = value.trimmed();
        break;
    default:
        break;
    }
    return true;
}

// One pass over the lines in file order.
void ReadLines(Reader reader, const QStringList& lines, const QString& fallbackScannerId, setupinformation& s,
               ReadingState& state) {
    // The editor stops the whole reading at its 1000th document record, so no later record of any
    // kind is read; the station has no limit.
    constexpr int kEditorDocumentLimit = 1000;
    int documents = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const auto line = ParseSetupLine(lines[i]);
        // Lines that do not parse as records are skipped.
        if (!line) continue;
        if (IsSettingRecord(line->number)) {
            // ReadSetting answers false only for a failed record 14.
            if (!ReadSetting(reader, i, *line, fallbackScannerId, s, state)) return;
        } else if (IsDocumentRecord(line->number)) {
            if (reader == Reader::Editor && documents == kEditorDocumentLimit) return;
            s.documentTypes.push_back(ReadDocumentType(line->value));
            ++documents;
        }
    }
}

// The two records that hold a folder and a name part.
void SplitStoreAndFax(setupinformation& s) {
    // A disabled record is not split, and its folder and name part keep their previous values.
    const QString disabled = QString::fromLatin1(kDriveDisabled);
    if (s.viewImageDestination != disabled)
        SplitAtLastSlash(s.viewImageDestination, s.viewImageStore, s.viewImagePattern);
    if (s.faxDirectory != disabled) SplitAtLastSlash(s.faxDirectory, s.faxFolder, s.faxFileMask);
}

// The station's checks, in their order; empty when the setup may be used.
QString CheckStationSetup(const setupinformation& s) {
    // Checked first: any zero range bound, an unknown format, zero options or a zero image size.
    // The minimum document height is not checked here, unlike in the editor.
    const bool valuesPresent = s.narrowElements.minimum != 0 && s.narrowElements.maximum != 0 &&
                               s.wideElements.minimum != 0 && s.wideElements.maximum != 0 &&
                               s.digitsRange.minimum != 0 && s.digitsRange.maximum != 0 &&
                               s.fileFormat != FileFormat::Unknown && s.optionsValue != 0 &&
                               s.viewableImageSize != 0 && s.backupImageSize != 0;
    if (!valuesPresent) return QString::fromLatin1(kSetupContainsErrorsMessage);
    const QString disabled = QString::fromLatin1(kDriveDisabled);
    if (s.scanDirectory == disabled || s.problemsDirectory == disabled || s.decodedDirectory == disabled ||
        s.backupDestination == disabled)
        return QString::fromLatin1(kCriticalDirectoryMessage);
    // The options word is an unsigned 32-bit number: a value above that range would lose
    // its high bits, so it is refused like a negative one.
    if (s.optionsValue <= 0 || s.optionsValue > qint64(std::numeric_limits<std::uint32_t>::max()))
        return QString::fromLatin1(kBarcodeParameterMessage);
    return {};
}

} // namespace

QString SetupMissingMessage(const QString& path) {
    return QStringLiteral("The Setup File ") + path + QStringLiteral(" is Missing!\n") +
           QStringLiteral("Re-run the PageVane ") + QStringLiteral("configuration program.\n\r") +
           QStringLiteral("PageVaneNG will Terminate.");
}

QString NotAnIntegerMessage(const QString& value) {
    return QStringLiteral("'%1' is not a valid integer value").arg(value);
}

ColourDepth ParseColourDepth(const QString& text) {
    ColourDepth depth;
    // Any "col" in the text, in any case, means colour output.
    depth.colour = text.toLower().contains(QLatin1String("col"));
    QString number = text;
    const qsizetype at = text.indexOf(QLatin1String("-bit"));
    if (at >= 0) {
        // Up to two characters before "-bit", fewer when it starts the text: in "Colour (8-bit)"
        // this takes "(8", the "(" is dropped and 8 bits result.
        number = text.mid(std::max<qsizetype>(0, at - 2), std::min<qsizetype>(2, at));
        if (number.startsWith(QLatin1Char('('))) number = number.mid(1);
    }
    // Text that is not an integer counts as 24; 0 also maps to 24.
    const std::int32_t n = ToInt32(number).value_or(24);
    if (n == 0)
        depth.bits = 24;
    else if (n >= 1 && n <= 3)
        depth.bits = 1;
    else if (n <= 7)
        depth.bits = 4;
    else if (n <= 12)
        depth.bits = 8;
    else if (n <= 20)
        depth.bits = 16;
    else
        depth.bits = 24;
    return depth;
}

SetupLoadResult ParseSetupLines(const QStringList& lines, const QString& fallbackScannerId) {
    SetupLoadResult result;
    setupinformation& s = result.setup;
    // A directory record that is missing reads like an empty one, so that the check of
    // the critical directories also catches a file that lacks them.
    for (QString* folder : {&s.scanDirectory, &s.problemsDirectory, &s.decodedDirectory,
                            &s.remoteScannerDirectory, &s.viewImageDestination, &s.backupDestination,
                            &s.cdWriterDrive, &s.faxDirectory, &s.faxListDirectory})
        *folder = QString::fromLatin1(kDriveDisabled);
    ReadingState state;
    ReadLines(Reader::Station, lines, fallbackScannerId, s, state);
    // Copied before the error check, so LoadSetupFile sees it even when the reading stopped.
    result.scannerIdFromSetup = state.scannerIdFromSetup;
    if (!state.error.isEmpty()) {
        result.error = state.error;
        return result;
    }

    if (s.friendlyEntityName.isEmpty()) s.friendlyEntityName = QStringLiteral("barcode");
    // No CD writer, or a "?" in its value, means local images; the text from the "?" on is
    // dropped.
    if (s.cdWriterDrive == QLatin1String(kDriveDisabled)) {
        s.localImages = true;
    } else if (const qsizetype q = s.cdWriterDrive.indexOf(QLatin1Char('?')); q >= 0) {
        s.cdWriterDrive = s.cdWriterDrive.left(q);
        s.localImages = true;
    }

    result.error = CheckStationSetup(s);
    if (!result.error.isEmpty()) return result;
    // Folders and name parts are split only after the checks pass.
    SplitStoreAndFax(s);
    result.ok = true;
    return result;
}

SetupLoadResult LoadSetupFile(const QString& path, const QString& configurationDirectory) {
    const auto lines = ReadSetupLines(path);
    // A missing file produces only the missing message, with ok left false.
    if (!lines) {
        SetupLoadResult missing;
        missing.error = SetupMissingMessage(path);
        return missing;
    }
    // "ScannerID.txt", found without regard to case like every file name of the system.
    const QString idName = FindFileNoCase(configurationDirectory, QStringLiteral("ScannerID.txt"));
    const QString idFile = idName.isEmpty() ? QString() : QDir(configurationDirectory).filePath(idName);
    QString fallback;
    if (!idFile.isEmpty())
        if (const auto idLines = ReadSetupLines(idFile); idLines && !idLines->isEmpty())
            fallback = idLines->first();
    SetupLoadResult result = ParseSetupLines(*lines, fallback);
    // The ID file is deleted once the setup held its own ID, even when the setup failed its
    // checks.
    if (result.scannerIdFromSetup && !idFile.isEmpty()) QFile::remove(idFile);
    return result;
}

EditorSetupReading ReadSetupForEditor(const QStringList& lines) {
    EditorSetupReading reading;
    // An empty list gets the empty message and caption, and the reading is left invalid.
    if (lines.isEmpty()) {
        reading.message = QString::fromLatin1(kEmptySetupMessage);
        reading.caption = QString::fromLatin1(kEmptySetupCaption);
        return reading;
    }
    setupinformation& s = reading.setup;
    // Starting at 0 makes a missing record 15 count as a zero value.
    s.optionsValue = 0;
    ReadingState state;
    ReadLines(Reader::Editor, lines, {}, s, state);
    reading.validityCount = state.validityCount;
    if (!state.error.isEmpty()) {
        reading.message = state.error;
        return reading;
    }
    SplitStoreAndFax(s);

    const bool zeroValue = s.narrowElements.minimum == 0 || s.narrowElements.maximum == 0 ||
                           s.wideElements.minimum == 0 || s.wideElements.maximum == 0 ||
                           s.digitsRange.minimum == 0 || s.digitsRange.maximum == 0 ||
                           s.minimumDocHeight == 0 || s.fileFormat == FileFormat::Unknown ||
                           s.optionsValue == 0 || s.backupImageSize == 0 || s.viewableImageSize == 0;
    constexpr int kMinimumValidityCount = 17;
    reading.valid = !zeroValue && reading.validityCount >= kMinimumValidityCount;
    if (!reading.valid) {
        reading.message = QString::fromLatin1(kInvalidSetupMessage);
        reading.caption = QString::fromLatin1(kInvalidSetupCaption);
    }

    OptionsWord options = s.options();
    // Applied even to an invalid reading: Codabar without any start bit gets start A, and the
    // caller is told through codabarStartAdded.
    if (s.optionsValue > 0 && options.codabar() && !options.has(BarcodeOption::CodabarStartBits)) {
        options.set(BarcodeOption::CodabarStartA, true);
        s.optionsValue = options.bits();
        reading.codabarStartAdded = true;
    }
    return reading;
}

} // namespace pv
