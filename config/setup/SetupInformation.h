#pragma once
// The parsed setup: what the station, the service, the storage cycle and the database
// module read from pagevane.inf, as typed fields, so that nobody parses a record twice.

#include "BarcodeOptions.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pv {

// Record 16. The numbers are the codes the station keeps.
enum class OperatingMode : int {
    None = 0,
    Single = 1,      // "SINGLE"
    Remote = 2,      // "REMOTE"
    ScanServer = 3,  // "SCANSERVER"
    CDServer = 4,    // "CDSERVER"
    PeerGroup = 5,   // "PEERGROUP"
    GroupLeader = 6, // "GROUPLEADER"
};

// The word written in record 16 ("SINGLE", ...); empty for None.
QString OperatingModeWord(OperatingMode mode);
// The editor's list text ("Single Operation", ...); empty for None.
QString OperatingModeListText(OperatingMode mode);
// Record 16's word compared without regard to case; None when unknown.
OperatingMode OperatingModeFromWord(const QString& word);

// Record 17. The numbers are the codes the station keeps.
enum class FileFormat : int { Unknown = 0, PNG = 1, TIFF4 = 2 };
FileFormat FileFormatFromWord(const QString& word);

// Record 15: the 32-bit barcode option bit set. The bits are the engine's (BarcodeOption).
class OptionsWord {
public:
    constexpr OptionsWord() = default;
    constexpr explicit OptionsWord(std::uint32_t bits) : bits_(bits) {}

    constexpr std::uint32_t bits() const { return bits_; }
    constexpr bool has(std::uint32_t mask) const { return (bits_ & mask) != 0; }
    constexpr void set(std::uint32_t mask, bool on) { bits_ = on ? (bits_ | mask) : (bits_ & ~mask); }

    constexpr bool stopAfterFirstBarcode() const { return has(BarcodeOption::StopAfterFirst); }
    constexpr bool punctuationNotValid() const { return has(BarcodeOption::PunctuationNotValid); }
    constexpr bool codabarStartA() const { return has(BarcodeOption::CodabarStartA); }
    constexpr bool codabarStartB() const { return has(BarcodeOption::CodabarStartB); }
    constexpr bool codabarStartC() const { return has(BarcodeOption::CodabarStartC); }
    constexpr bool codabarStartD() const { return has(BarcodeOption::CodabarStartD); }
    constexpr bool code25DropLeadingZero() const { return has(BarcodeOption::Code25DropLeadingZero); }
    constexpr bool code25CheckDigit() const { return has(BarcodeOption::Code25CheckDigit); }
    constexpr bool code39CheckDigit() const { return has(BarcodeOption::Code39CheckDigit); }
    constexpr bool codabarCheckDigit() const { return has(BarcodeOption::CodabarCheckDigit); }
    constexpr bool automaticallyInvert() const { return has(BarcodeOption::AutomaticallyInvert); }
    constexpr bool deskewLeavesRemnant() const { return has(BarcodeOption::DeskewLeavesRemnant); }
    constexpr bool backgroundIsWhite() const { return has(BarcodeOption::BackgroundIsWhite); }
    constexpr bool code128() const { return has(BarcodeOption::Code128); }
    constexpr bool code25() const { return has(BarcodeOption::Code25); }
    constexpr bool code39() const { return has(BarcodeOption::Code39); }
    constexpr bool codabar() const { return has(BarcodeOption::Codabar); }
    constexpr int symbologyCount() const {
        return int(code128()) + int(code25()) + int(code39()) + int(codabar());
    }
    // The whole document is searched when bit 22 or bit 21 is set.
    constexpr bool searchWholeDocument() const {
        return has(BarcodeOption::AlwaysSearchWholeDocument | BarcodeOption::SearchWholeDocumentAndCrop);
    }

    // Search option index of the radio group: 0 "Search Target Area only",
    // 1 "Search Target Area then Whole Document", 2 "Always search whole document",
    // 3 "Search Whole Document and crop". Index i is bit 24 - i; the lowest set bit
    // of the four wins; nullopt when none is set.
    constexpr std::optional<int> searchOption() const {
        for (int i = 3; i >= 0; --i)
            if (has(1u << (24 - i))) return i;
        return std::nullopt;
    }
    // Sets exactly one of bits 21 to 24. An index outside 0..3 clears all four.
    constexpr void setSearchOption(int index) {
        bits_ &= ~BarcodeOption::SearchOptionBits;
        if (index >= 0 && index <= 3) bits_ |= 1u << (24 - index);
    }

    friend constexpr bool operator==(OptionsWord, OptionsWord) = default;

private:
    std::uint32_t bits_ = 0;
};

// A minimum and maximum pair (records 10, 11, 13).
struct ElementRange {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    friend bool operator==(const ElementRange&, const ElementRange&) = default;
};

// One document type, records 200 to 1000.
struct docdefinition {
    QString reference;           // value part 1, at most 20 characters
    QString tag;                 // "~" and value part 2, at most 10 characters with the "~"
    std::int32_t size = 0;       // page size, compared with measured heights
    std::int32_t targetZone = 0; // percentage of the page height searched (100 = whole page)
    QString groups;              // domain group names separated by ";"
    friend bool operator==(const docdefinition&, const docdefinition&) = default;
};

// The text a directory record holds when it is not in use.
inline constexpr char kDriveDisabled[] = "Drive Disabled";

// Number of barcode size flags of record 29, in the order of BarcodeSizeName().
inline constexpr int kBarcodeSizeCount = 8;
// "Tiny 2 bar", ..., "Large 4 bar".
QString BarcodeSizeName(int index);

// The parsed settings of one setup file. Directory values are as the loader leaves them:
// an empty record reads as "Drive Disabled", the others end with "/".
struct setupinformation {
    // Records 1 to 9.
    QString scanDirectory;          // 1
    QString problemsDirectory;      // 2
    QString decodedDirectory;       // 3
    QString remoteScannerDirectory; // 4
    QString viewImageDestination;   // 5 as written: store folder and image pattern
    QString viewImageStore;         // 5 up to and including the last "/"
    QString viewImagePattern;       // 5 after the last "/" ("*" and "." characters)
    QString backupDestination;      // 6
    QString cdWriterDrive;          // 7, cut before the first "?" when it holds one
    bool localImages = false;       // 7 is "Drive Disabled" or held a "?"
    QString faxDirectory;           // 8 as written: folder and file mask
    QString faxFolder;              // 8 up to and including the last "/"
    QString faxFileMask;            // 8 after the last "/"
    QString faxListDirectory;       // 9 (obsolete, carried)

    // Records 10 to 14.
    ElementRange narrowElements;       // 10
    ElementRange wideElements;         // 11
    QString doubleWideElements;        // 12, carried unchanged
    ElementRange digitsRange;          // 13
    std::int32_t minimumDocHeight = 0; // 14, millimetres

    // Record 15 as a 64-bit value, -1 until a valid number is read; the checks test it.
    std::int64_t optionsValue = -1;
    // The options word that decoding uses: the low 32 bits of record 15.
    OptionsWord options() const { return OptionsWord(static_cast<std::uint32_t>(optionsValue)); }

    OperatingMode mode = OperatingMode::None;    // 16
    FileFormat fileFormat = FileFormat::Unknown; // 17
    QString scannerID;                           // 18, trimmed

    // Record 19.
    std::int32_t viewableImageSize = 0;      // percent of the scanned image
    std::int32_t backupImageSize = 0;        // percent of the scanned image
    std::int32_t storageResolutionIndex = 0; // 0 as scanned, 1 = 220, 2 = 250, 3 = 300
    std::int32_t storageResolution = -1;     // pixels per inch, -1 as scanned

    // Record 20.
    bool documentSecurity = false;
    QString securityDomain;

    // Record 21.
    bool signWithCertificate = false;
    QString certificateStore;
    QString certificateCommonName;
    QString certificateSerialNumber;
    QString certificateEmail;

    bool showLISCounter = false; // 22
    QString entityValidation;    // 23, kept as written

    // Record 24.
    QString colourDepthText;
    int colourDepthBits = 24; // 1, 4, 8, 16 or 24
    bool colourOutput = false;

    bool duplicateEntities = false;                     // 25 itself: a copy of the image per barcode
    bool autoAcceptAllBarcodes = false;                 // on when record 25, 30 or 32 says yes
    std::int32_t scanLines = 3;                         // 26
    std::int32_t falsePositiveThreshold = 12;           // 27
    bool requireDocumentDetection = false;              // 28
    std::array<bool, kBarcodeSizeCount> barcodeSizes{}; // 29
    bool aliasEntities = false;                         // 30
    QString allowedValidation;                          // 31, trimmed
    bool aliasAllowed = false;                          // 32
    QString friendlyEntityName;                         // 33, trimmed; "barcode" when empty

    // Records 200 to 1000, in file order.
    std::vector<docdefinition> documentTypes;

    bool searchWholeDocument() const { return options().searchWholeDocument(); }
};

} // namespace pv
