#include "SetupLoader.h"

#include "ImageName.h"
#include "SafeName.h"
#include "SetupFile.h"

#include <QDir>
#include <QFile>

#include <limits>
#include <optional>

namespace pv {

namespace {

std::optional<std::int32_t> ToInt32(const QString& text) {
    const auto v = ParseSetupInteger(text);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// "Yes" when the first character after trimming is 'y' or 'Y'.
bool IsYes(const QString& value) {
    const QString t = value.trimmed();
    return !t.isEmpty() && t[0].toLower() == QLatin1Char('y');
}

// Both parts of "min,max" as integers; the range is left alone when either fails.
bool ReadRange(const QString& value, ElementRange& range) {
    const QStringList parts = value.split(QLatin1Char(','));
    const auto lo = ToInt32(parts.value(0));
    const auto hi = ToInt32(parts.value(1));
    if (!lo || !hi) return false;
    range = {*lo, *hi};
    return true;
}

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
    s.storageResolution = ResolutionOfIndex(*index);
    return true;
}

// A document type record's five ":" parts; a conversion failure keeps what was read.
docdefinition ReadDocumentType(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(':'));
    docdefinition d;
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
    const qsizetype at = value.lastIndexOf(QLatin1Char('/'));
    folder = value.left(at + 1);
    rest = value.mid(at + 1);
}

// The field of records 1 to 9.
QString* DirectoryRecord(setupinformation& s, int number) {
    switch (number) {
    case 1:
        return &s.scanDirectory;
    case 2:
        return &s.problemsDirectory;
    case 3:
        return &s.decodedDirectory;
    case 4:
        return &s.remoteScannerDirectory;
    case 5:
        return &s.viewImageDestination;
    case 6:
        return &s.backupDestination;
    case 7:
        return &s.cdWriterDrive;
    case 8:
        return &s.faxDirectory;
    case 9:
        return &s.faxListDirectory;
    default:
        return nullptr;
    }
}

bool IsDirectoryRecord(int number) {
    return number >= 1 && number <= 9;
}

// Records 10 to 13, 15 to 17 and 19 to 33, which both readers convert alike: a value
// that does not convert leaves the earlier one. True when the whole value converted.
// Records 1 to 9, 14 and 18 differ between the readers and are not handled here.
bool ReadPlainRecord(int number, const QString& value, setupinformation& s) {
    switch (number) {
    case 10:
        return ReadRange(value, s.narrowElements);
    case 11:
        return ReadRange(value, s.wideElements);
    case 12:
        s.doubleWideElements = value;
        return true;
    case 13:
        return ReadRange(value, s.digitsRange);
    case 15:
        if (const auto v = ParseSetupInteger(value)) {
            s.optionsValue = *v;
            return true;
        }
        return false;
    case 16:
        s.mode = OperatingModeFromWord(value);
        return s.mode != OperatingMode::None;
    case 17:
        s.fileFormat = FileFormatFromWord(value);
        return s.fileFormat != FileFormat::Unknown;
    case 19:
        return ReadImageSizes(value, s);
    case 20: {
        const QStringList parts = value.split(QLatin1Char(':'));
        s.documentSecurity = parts.value(0) == QLatin1String("1");
        s.securityDomain = parts.value(1);
        return true;
    }
    case 21: {
        const QStringList parts = value.split(QLatin1Char('~'));
        s.signWithCertificate = parts.value(0) == QLatin1String("1");
        s.certificateStore = parts.value(1);
        s.certificateCommonName = parts.value(2);
        s.certificateSerialNumber = parts.value(3);
        s.certificateEmail = parts.value(4);
        return true;
    }
    case 22:
        s.showLISCounter = !value.isEmpty() && value[0].toLower() == QLatin1Char('y');
        return true;
    case 23:
        s.entityValidation = value;
        return true;
    case 24: {
        s.colourDepthText = value;
        const ColourDepth depth = ParseColourDepth(value);
        s.colourDepthBits = depth.bits;
        s.colourOutput = depth.colour;
        return true;
    }
    case 25:
        s.duplicateEntities = IsYes(value);
        s.autoAcceptAllBarcodes = s.duplicateEntities;
        // Record 25 clears the alias-allowed switch; record 32 follows it in every file the
        // editor writes.
        s.aliasAllowed = false;
        return true;
    case 26:
        s.scanLines = ToInt32(value).value_or(3);
        return true;
    case 27:
        s.falsePositiveThreshold = ToInt32(value).value_or(12);
        return true;
    case 28:
        s.requireDocumentDetection = IsYes(value);
        return true;
    case 29: {
        const QStringList parts = value.split(QLatin1Char('~'));
        for (int i = 0; i < kBarcodeSizeCount; ++i)
            s.barcodeSizes[size_t(i)] = parts.value(i) == QLatin1String("1");
        return true;
    }
    case 30:
        s.aliasEntities = IsYes(value);
        if (s.aliasEntities) s.autoAcceptAllBarcodes = true;
        return true;
    case 31:
        s.allowedValidation = value.trimmed();
        return true;
    case 32:
        s.aliasAllowed = IsYes(value);
        if (s.aliasAllowed) s.autoAcceptAllBarcodes = true;
        return true;
    case 33:
        s.friendlyEntityName = value.trimmed();
        return true;
    default:
        return true;
    }
}

// Calls `apply(lineIndex, line)` for every record line in file order until it answers false.
template <typename Apply> void ForEachRecord(const QStringList& lines, Apply apply) {
    for (int i = 0; i < lines.size(); ++i) {
        const auto line = ParseSetupLine(lines[i]);
        if (line && !apply(i, *line)) return;
    }
}

// The station's reading: directories get "Drive Disabled" or their separator, record 18
// falls back to "ScannerID.txt", and a record 14 that is not an integer stops the whole
// reading with the conversion error.
class StationRecordReader {
public:
    StationRecordReader(setupinformation& s, const QString& fallbackScannerId)
        : s_(s), fallbackScannerId_(fallbackScannerId) {}

    void Read(const QStringList& lines) {
        ForEachRecord(lines, [this](int, const SUFline& line) { return Apply(line); });
    }

    QString error;                   // the conversion error that stopped the reading
    bool scannerIdFromSetup = false; // record 18 named the identifier itself

private:
    bool Apply(const SUFline& line) {
        const QString& value = line.value;
        const int number = line.number;
        if (IsDocumentRecord(number)) {
            s_.documentTypes.push_back(ReadDocumentType(value));
        } else if (IsDirectoryRecord(number)) {
            *DirectoryRecord(s_, number) = StationFolderValue(number, value);
        } else if (number == 14) {
            const auto height = ToInt32(value);
            if (!height) {
                error = NotAnIntegerMessage(value);
                return false;
            }
            s_.minimumDocHeight = *height;
        } else if (number == 18) {
            s_.scannerID = value.trimmed();
            scannerIdFromSetup = !s_.scannerID.isEmpty();
            if (s_.scannerID.isEmpty()) s_.scannerID = fallbackScannerId_;
        } else if (IsSettingRecord(number)) {
            ReadPlainRecord(number, value, s_);
        }
        return true;
    }

    // An empty folder reads "Drive Disabled"; every folder except records 5 and 8 (which
    // end in a name part) gets its trailing "/".
    static QString StationFolderValue(int number, const QString& value) {
        const QString disabled = QString::fromLatin1(kDriveDisabled);
        if (value.isEmpty()) return disabled;
        // The editor writes "Drive Disabled" itself for a switched-off record 7; that text
        // is not a folder and gets no separator, so that it still reads as switched off.
        if (number == 5 || number == 8 || value == disabled || value.endsWith(QLatin1Char('/'))) return value;
        return value + QLatin1Char('/');
    }

    setupinformation& s_;
    const QString fallbackScannerId_;
};

// The editor's reading: every value as written, each record on its own (a value that does
// not convert leaves the earlier one and the reading goes on), and the validity count.
class EditorRecordReader {
public:
    explicit EditorRecordReader(setupinformation& s) : s_(s) {}

    void Read(const QStringList& lines) {
        ForEachRecord(lines, [this](int index, const SUFline& line) { return Apply(index, line); });
    }

    int validityCount = 0;

private:
    static constexpr int kDocumentLimit = 1000;

    bool Apply(int lineIndex, const SUFline& line) {
        const QString& value = line.value;
        const int number = line.number;
        if (IsDocumentRecord(number)) {
            if (documents_ == kDocumentLimit) return false;
            s_.documentTypes.push_back(ReadDocumentType(value));
            ++documents_;
        } else if (IsDirectoryRecord(number)) {
            *DirectoryRecord(s_, number) = value;
            // Records 1 to 9 on lines 1 to 7 (line 0 is the header) count towards validity.
            if (lineIndex >= 1 && lineIndex <= 7) ++validityCount;
        } else if (number == 14) {
            if (const auto height = ToInt32(value)) s_.minimumDocHeight = *height;
            validityCount += 1;
        } else if (number == 18) {
            s_.scannerID = value.trimmed();
        } else if (IsSettingRecord(number)) {
            validityCount += ValidityPoints(number, ReadPlainRecord(number, value, s_));
        }
        return true;
    }

    // What a record adds to the validity count once read.
    int ValidityPoints(int number, bool converted) const {
        switch (number) {
        case 10:
        case 11:
            return 2;
        case 13:
            return 1;
        case 15:
            return converted ? s_.options().symbologyCount() : 0;
        case 16:
        case 17:
        case 19:
            return converted ? 1 : 0;
        default:
            return 0;
        }
    }

    setupinformation& s_;
    int documents_ = 0;
};

// The two records that hold a folder and a name part.
void SplitStoreAndFax(setupinformation& s) {
    const QString disabled = QString::fromLatin1(kDriveDisabled);
    if (s.viewImageDestination != disabled)
        SplitAtLastSlash(s.viewImageDestination, s.viewImageStore, s.viewImagePattern);
    if (s.faxDirectory != disabled) SplitAtLastSlash(s.faxDirectory, s.faxFolder, s.faxFileMask);
}

// The station's checks, in their order; empty when the setup may be used.
QString CheckStationSetup(const setupinformation& s) {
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

QString ScannerIdSetupError(const QString& id, ScannerIdSource source) {
    QString reason;
    if (id.isEmpty() || ScannerId::Make(id, &reason)) return {};
    switch (source) {
    case ScannerIdSource::SetupRecord:
        return QStringLiteral(
                   "Record 18 \"Scanner ID\" of the setup file does not hold a valid Scanner ID: ") +
               reason;
    case ScannerIdSource::ScannerIdFile:
        return QStringLiteral("\"ScannerID.txt\" (used because record 18 \"Scanner ID\" of the setup file is "
                              "empty) does not hold a valid Scanner ID: ") +
               reason;
    case ScannerIdSource::DatabaseCopy:
        return QStringLiteral(
                   "Record 18 \"Scanner ID\" of the database copy of the setup does not hold a valid "
                   "Scanner ID: ") +
               reason;
    }
    return reason;
}

QString SetupScannerId(const QStringList& lines) {
    QString id;
    for (const QString& text : lines)
        if (const auto line = ParseSetupLine(text); line && line->number == 18) id = line->value.trimmed();
    return id;
}

ColourDepth ParseColourDepth(const QString& text) {
    ColourDepth depth;
    depth.colour = text.toLower().contains(QLatin1String("col"));
    QString number = text;
    const qsizetype at = text.indexOf(QLatin1String("-bit"));
    if (at >= 0) {
        number = text.mid(std::max<qsizetype>(0, at - 2), std::min<qsizetype>(2, at));
        if (number.startsWith(QLatin1Char('('))) number = number.mid(1);
    }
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
    StationRecordReader reading(s, fallbackScannerId);
    reading.Read(lines);
    result.scannerIdFromSetup = reading.scannerIdFromSetup;
    if (!reading.error.isEmpty()) {
        result.error = reading.error;
        return result;
    }

    if (s.friendlyEntityName.isEmpty()) s.friendlyEntityName = QStringLiteral("barcode");
    if (s.cdWriterDrive == QLatin1String(kDriveDisabled)) {
        s.localImages = true;
    } else if (const qsizetype q = s.cdWriterDrive.indexOf(QLatin1Char('?')); q >= 0) {
        s.cdWriterDrive = s.cdWriterDrive.left(q);
        s.localImages = true;
    }

    result.error = CheckStationSetup(s);
    if (!result.error.isEmpty()) return result;
    // The Scanner ID becomes part of every image name: one that would name a file elsewhere
    // stops the start-up here rather than at the first page.
    result.error =
        ScannerIdSetupError(s.scannerID, result.scannerIdFromSetup ? ScannerIdSource::SetupRecord
                                                                   : ScannerIdSource::ScannerIdFile);
    if (!result.error.isEmpty()) return result;
    SplitStoreAndFax(s);
    result.ok = true;
    return result;
}

SetupLoadResult LoadSetupFile(const QString& path, const QString& configurationDirectory) {
    const auto lines = ReadSetupLines(path);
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
            fallback = idLines->first().trimmed();
    SetupLoadResult result = ParseSetupLines(*lines, fallback);
    // The file goes once record 18 names the station, but not for a record 18 that was
    // refused: the file may still hold the one identifier that works.
    if (result.scannerIdFromSetup && !idFile.isEmpty() &&
        ScannerIdSetupError(result.setup.scannerID, ScannerIdSource::SetupRecord).isEmpty())
        QFile::remove(idFile);
    return result;
}

EditorSetupReading ReadSetupForEditor(const QStringList& lines) {
    EditorSetupReading reading;
    if (lines.isEmpty()) {
        reading.message = QString::fromLatin1(kEmptySetupMessage);
        reading.caption = QString::fromLatin1(kEmptySetupCaption);
        return reading;
    }
    setupinformation& s = reading.setup;
    s.optionsValue = 0;
    EditorRecordReader editor(s);
    editor.Read(lines);
    reading.validityCount = editor.validityCount;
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
    if (s.optionsValue > 0 && options.codabar() && !options.has(BarcodeOption::CodabarStartBits)) {
        options.set(BarcodeOption::CodabarStartA, true);
        s.optionsValue = options.bits();
        reading.codabarStartAdded = true;
    }
    return reading;
}

} // namespace pv
