#pragma once
// The configuration object model behind the document profile files (".stp"): the editor's
// "Export Config" writes one, the station's barcode menu loads one.

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace pv {

struct TPageVaneScanning {
    std::uint8_t OperatingMode = 0;
    QString ScannerID;
    std::int32_t MinimumPageHeight = 0;
    std::int32_t ViewableImageSize = 0;
    std::int32_t BackupImageSize = 0;
    std::uint8_t StorageResolution = 0;
    bool ShowLISCounter = false;
    bool SignWithCertificate = false;
    QString CertificateStore;
    QString CertificateSubject;
    friend bool operator==(const TPageVaneScanning&, const TPageVaneScanning&) = default;
};

struct TPageVaneDirectories {
    QString BackupDestination;
    QString FaxListDirectory;
    QString RemoteFaxDirectory;
    QString RemoteScannerDirectory;
    QString DecodedDirectory;
    QString ProblemsDirectory;
    QString CDWriterDrive;
    QString ScanDirectory;
    QString ViewImageDestination;
    friend bool operator==(const TPageVaneDirectories&, const TPageVaneDirectories&) = default;
};

struct TPageVaneDocument {
    std::int32_t Size = 0;
    std::int32_t TZone = 0;
    QString Description;
    QString Tag;
    QString Reference;
    friend bool operator==(const TPageVaneDocument&, const TPageVaneDocument&) = default;
};

struct TPageVaneSecuritySettings {
    bool Enabled = false;
    QString GroupServer;
    QString Domain;
    friend bool operator==(const TPageVaneSecuritySettings&, const TPageVaneSecuritySettings&) = default;
};

struct TPageVaneRange {
    std::int32_t To = 0;
    std::int32_t From = 0;
    friend bool operator==(const TPageVaneRange&, const TPageVaneRange&) = default;
};

struct TPageVaneRanges {
    TPageVaneRange QuadWide;
    TPageVaneRange Narrow;
    TPageVaneRange DoubleWide;
    TPageVaneRange Wide;
    friend bool operator==(const TPageVaneRanges&, const TPageVaneRanges&) = default;
};

struct TPageVaneBarcodeOptions {
    bool Code2of5DropLeadingZero = false;
    bool Code128 = false;
    bool Code39 = false;
    bool CodabarStartC = false;
    bool Codabar = false;
    bool Code39CheckDigit = false;
    bool CodabarStartB = false;
    bool CodabarStartD = false;
    bool Code2of5CheckDigit = false;
    bool CodabarCheckDigit = false;
    bool Code2of5 = false;
    bool CodabarStartA = false;
    friend bool operator==(const TPageVaneBarcodeOptions&, const TPageVaneBarcodeOptions&) = default;
};

struct TPageVaneBarcodeOtherOptions {
    bool AutomaticallyInvert = false;
    bool BackgroundIsWhite = false;
    bool PunctuationNotValid = false;
    bool DeskewLeavesRemnant = false;
    bool StopAfterFirstBarcode = false;
    bool DuplicateEntities = false;
    bool AliasEntities = false;
    bool AliasAllowed = false;
    bool DocumentDetection = false;
    friend bool operator==(const TPageVaneBarcodeOtherOptions&,
                           const TPageVaneBarcodeOtherOptions&) = default;
};

struct TPageVaneBarcodeProfile {
    TPageVaneRange DigitsRange;
    TPageVaneRanges CodabarRanges;
    TPageVaneRanges Code2of5Ranges;
    TPageVaneRanges Code39Ranges;
    TPageVaneRanges Code128Ranges;
    TPageVaneBarcodeOptions Options;
    std::uint8_t SearchOption = 0; // 0 to 3, the radio group index of the options word
    TPageVaneBarcodeOtherOptions OtherOptions;
    QString ExtraBarcodeValidation; // the entity pattern of record 23
    QString ProfileName;
    QString OtherBarcodeValidation; // the allowed pattern of record 31
    QString FriendlyEntity;
    std::array<bool, 8> BarcodeStyles{}; // the eight barcode sizes, in the order of record 29
    friend bool operator==(const TPageVaneBarcodeProfile&, const TPageVaneBarcodeProfile&) = default;
};

// An owned list: Add makes a new empty element and returns its index.
template <class T> class TPageVaneList {
public:
    int Add() {
        items_.emplace_back();
        return Count() - 1;
    }
    int Count() const { return static_cast<int>(items_.size()); }
    T& Items(int index) { return items_.at(static_cast<size_t>(index)); }
    const T& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
    void Clear() { items_.clear(); }
    friend bool operator==(const TPageVaneList&, const TPageVaneList&) = default;

private:
    std::vector<T> items_;
};

using TPageVaneDocuments = TPageVaneList<TPageVaneDocument>;
using TPageVaneBarcodeProfiles = TPageVaneList<TPageVaneBarcodeProfile>;

struct TPageVaneConfigurationResult {
    bool ok = false;
    QString error;
};

class TPageVaneConfiguration {
public:
    TPageVaneDirectories Directories;
    TPageVaneDocuments Documents;
    TPageVaneSecuritySettings SecuritySettings;
    TPageVaneBarcodeProfiles BarcodeProfiles;
    TPageVaneScanning Scanning;

    // Replaces the whole model with the profile file's content. A file that cannot be
    // read leaves the model as it was.
    TPageVaneConfigurationResult LoadFromFile(const QString& path);
    // Erases every section the file already has, writes the model's sections in their
    // order and replaces the file atomically. A value that a profile line cannot hold
    // is refused and the file is left as it was.
    TPageVaneConfigurationResult SaveToFile(const QString& path) const;

    friend bool operator==(const TPageVaneConfiguration&, const TPageVaneConfiguration&) = default;
};

} // namespace pv
