/*
 * Maps the TPageVaneConfiguration model to and from an INI profile file through ProfileFile. Each
 * model part has one Visit template that lists its keys in order; SectionReader fills the fields
 * from one section and SectionWriter stores them into one, so loading and saving use the same key
 * set. LoadFromFile and SaveToFile visit the sections in one fixed order: Scanning, the numbered
 * barcode profiles, Directories, Security Settings, then the numbered documents. Numbered sections
 * are found by counting up from index 0 until one is missing.
 */
#include "PageVaneConfiguration.h"

#include "ProfileFile.h"

#include <QFileInfo>

namespace pv {

namespace {

const QString kScanningSection = QStringLiteral("Scanning");
const QString kDirectoriesSection = QStringLiteral("Directories");
const QString kSecuritySection = QStringLiteral("Security Settings");

// Index 2 gives "Barcode Profiles\Barcode Profile:2". Loading stops at the first missing index, so
// the indices must run from 0 without gaps.
QString ProfileSection(int index) {
    return QStringLiteral("Barcode Profiles\\Barcode Profile:%1").arg(index);
}
QString DocumentSection(int index) {
    return QStringLiteral("Documents\\Document:%1").arg(index);
}

// Reads one section of the profile file into the model.
class SectionReader {
public:
    SectionReader(const ProfileFile& file, QString section) : file_(file), section_(std::move(section)) {}
    // Used with literal keys. The int from the file is converted to the field's own type, which is
    // narrower than int for the model's std::uint8_t fields. A missing or non-numeric value reads
    // as 0, ProfileFile's default fallback.
    template <class T> void Integer(const char* key, T& field) {
        field = static_cast<T>(file_.ReadInteger(section_, QString::fromLatin1(key)));
    }
    // Missing keys read as false here and as empty in String, so an absent section yields
    // all-zero, false and empty fields.
    void Bool(const char* key, bool& field) { field = file_.ReadBool(section_, QString::fromLatin1(key)); }
    void String(const char* key, QString& field) {
        field = file_.ReadString(section_, QString::fromLatin1(key));
    }
    // Overloads for keys built at run time (bar bit ranges and barcode styles). They take only the
    // std::int32_t and bool field types that those keys use.
    void Integer(const QString& key, std::int32_t& field) { field = file_.ReadInteger(section_, key); }
    void Bool(const QString& key, bool& field) { field = file_.ReadBool(section_, key); }

private:
    const ProfileFile& file_;
    QString section_;
};

// Writes one section of the model into the profile file, keys in the order visited.
class SectionWriter {
public:
    SectionWriter(ProfileFile& file, QString section) : file_(file), section_(std::move(section)) {}
    // Every value is stored as an int, and the narrower model fields widen to it without loss.
    template <class T> void Integer(const char* key, const T& field) {
        file_.WriteInteger(section_, QString::fromLatin1(key), static_cast<int>(field));
    }
    void Bool(const char* key, const bool& field) {
        file_.WriteBool(section_, QString::fromLatin1(key), field);
    }
    void String(const char* key, const QString& field) {
        file_.WriteString(section_, QString::fromLatin1(key), field);
    }
    void Integer(const QString& key, const std::int32_t& field) { file_.WriteInteger(section_, key, field); }
    void Bool(const QString& key, const bool& field) { file_.WriteBool(section_, key, field); }

private:
    ProfileFile& file_;
    QString section_;
};

// One description of each section's keys serves both reading and writing. `S` is the
// model part, const when writing.
template <class IO, class S> void VisitScanning(IO& io, S& s) {
    io.Integer("Operating Mode", s.OperatingMode);
    io.String("Scanner ID", s.ScannerID);
    io.Integer("Minimum Page Height", s.MinimumPageHeight);
    io.Integer("Viewable Image Size", s.ViewableImageSize);
    io.Integer("Backup Image Size", s.BackupImageSize);
    io.Integer("Storage Resolution", s.StorageResolution);
    io.Bool("Show LIS Counter", s.ShowLISCounter);
    io.Bool("Sign With (PKI) Certificate", s.SignWithCertificate);
    io.String("Certificate Store", s.CertificateStore);
    io.String("Certificate Subject", s.CertificateSubject);
}

template <class IO, class R> void VisitRanges(IO& io, const QString& prefix, R& ranges) {
    // With prefix "Code 39" and class "Narrow" this builds "Code 39 Narrow Bar Bit Range: From"
    // and "... To". Four classes give eight keys per prefix.
    const auto range = [&](const char* elementClass, auto& r) {
        const QString key =
            prefix + QLatin1Char(' ') + QLatin1String(elementClass) + QLatin1String(" Bar Bit Range: ");
        io.Integer(key + QLatin1String("From"), r.From);
        io.Integer(key + QLatin1String("To"), r.To);
    };
    range("Narrow", ranges.Narrow);
    range("Wide", ranges.Wide);
    range("Double Wide", ranges.DoubleWide);
    range("Quad Wide", ranges.QuadWide);
}

template <class IO, class P> void VisitProfile(IO& io, P& p) {
    io.String("Profile Name", p.ProfileName);
    io.String("Friendly Entity", p.FriendlyEntity);
    io.Integer("Number of Digits Range: From", p.DigitsRange.From);
    io.Integer("Number of Digits Range: To", p.DigitsRange.To);
    VisitRanges(io, QStringLiteral("Codabar"), p.CodabarRanges);
    VisitRanges(io, QStringLiteral("Code 39"), p.Code39Ranges);
    // The Code2of5Ranges keys use the prefix "Code 25", matching the "Barcode Option: Code 25"
    // keys below.
    VisitRanges(io, QStringLiteral("Code 25"), p.Code2of5Ranges);
    VisitRanges(io, QStringLiteral("Code 128"), p.Code128Ranges);
    auto& o = p.Options;
    io.Bool("Barcode Option: Codabar", o.Codabar);
    io.Bool("Barcode Option: Codabar Check Digit", o.CodabarCheckDigit);
    io.Bool("Barcode Option: Codabar Start Char A", o.CodabarStartA);
    io.Bool("Barcode Option: Codabar Start Char B", o.CodabarStartB);
    io.Bool("Barcode Option: Codabar Start Char C", o.CodabarStartC);
    io.Bool("Barcode Option: Codabar Start Char D", o.CodabarStartD);
    io.Bool("Barcode Option: Code 39", o.Code39);
    io.Bool("Barcode Option: Code 39 Check Digit", o.Code39CheckDigit);
    io.Bool("Barcode Option: Code 25", o.Code2of5);
    io.Bool("Barcode Option: Code 25 Check Digit", o.Code2of5CheckDigit);
    io.Bool("Barcode Option: Code 25 Drop Leading 0", o.Code2of5DropLeadingZero);
    io.Bool("Barcode Option: Code 128", o.Code128);
    io.Integer("Search Option", p.SearchOption);
    auto& x = p.OtherOptions;
    io.Bool("Other Option: Punctuation Not Valid", x.PunctuationNotValid);
    io.Bool("Other Option: Scanners Deskew Mode Leaves Remnant", x.DeskewLeavesRemnant);
    io.Bool("Other Option: Automatically Invert", x.AutomaticallyInvert);
    io.Bool("Other Option: Stop Searching After First Barcode", x.StopAfterFirstBarcode);
    io.Bool("Other Option: Background Is White", x.BackgroundIsWhite);
    io.Bool("Other Option: Duplicate Entities", x.DuplicateEntities);
    io.Bool("Other Option: Alias Entities", x.AliasEntities);
    io.Bool("Other Option: Alias Allowed", x.AliasAllowed);
    io.Bool("Other Option: Document Detection", x.DocumentDetection);
    // One key per element of the eight-entry array, "Barcode Styles: 0" through "Barcode Styles:
    // 7". The QString overloads of Bool handle these computed keys.
    for (size_t i = 0; i < p.BarcodeStyles.size(); ++i)
        io.Bool(QStringLiteral("Barcode Styles: %1").arg(i), p.BarcodeStyles[i]);
    io.String("Extra Barcode Validation", p.ExtraBarcodeValidation);
    io.String("Other Barcode Validation", p.OtherBarcodeValidation);
}

template <class IO, class D> void VisitDirectories(IO& io, D& d) {
    io.String("Scan Directory", d.ScanDirectory);
    io.String("Problems Directory", d.ProblemsDirectory);
    io.String("Decoded Directory", d.DecodedDirectory);
    io.String("Remote Scanner Directory", d.RemoteScannerDirectory);
    io.String("View Image Destination", d.ViewImageDestination);
    io.String("Backup Destination", d.BackupDestination);
    io.String("CD-Writer/ScanServer Drive", d.CDWriterDrive);
    io.String("Remote Fax Directory", d.RemoteFaxDirectory);
    io.String("Fax List Directory", d.FaxListDirectory);
}

template <class IO, class S> void VisitSecurity(IO& io, S& s) {
    io.Bool("Enabled", s.Enabled);
    io.String("Domain", s.Domain);
    io.String("Group Server", s.GroupServer);
}

template <class IO, class D> void VisitDocument(IO& io, D& d) {
    io.String("Reference", d.Reference);
    io.String("Tag", d.Tag);
    io.Integer("Size", d.Size);
    io.Integer("TZone", d.TZone);
    io.String("Description", d.Description);
}

} // namespace

// Builds everything in a local configuration and assigns it to *this only after every section has
// been read. Keys or sections absent from the file come back as zero, false or empty.
TPageVaneConfigurationResult TPageVaneConfiguration::LoadFromFile(const QString& path) {
    QString error;
    const auto file = ProfileFile::Load(path, &error);
    if (!file) return {false, error};

    TPageVaneConfiguration loaded;
    SectionReader scanning(*file, kScanningSection);
    VisitScanning(scanning, loaded.Scanning);
    // Profiles are read from index 0 upward, stopping at the first missing index; a file holding
    // profiles 0, 1 and 3 loads only two.
    for (int i = 0; file->SectionExists(ProfileSection(i)); ++i) {
        SectionReader reader(*file, ProfileSection(i));
        // Add appends an empty profile and returns its index, which Items turns into the reference
        // the visitor fills.
        VisitProfile(reader, loaded.BarcodeProfiles.Items(loaded.BarcodeProfiles.Add()));
    }
    SectionReader directories(*file, kDirectoriesSection);
    VisitDirectories(directories, loaded.Directories);
    SectionReader security(*file, kSecuritySection);
    VisitSecurity(security, loaded.SecuritySettings);
    for (int i = 0; file->SectionExists(DocumentSection(i)); ++i) {
        SectionReader reader(*file, DocumentSection(i));
        VisitDocument(reader, loaded.Documents.Items(loaded.Documents.Add()));
    }
    *this = std::move(loaded);
    return {true, {}};
}

// Starting from the existing file keeps its preamble, the lines before the first section. Every
// section is still rewritten from the model, so keys the model does not know are dropped.
TPageVaneConfigurationResult TPageVaneConfiguration::SaveToFile(const QString& path) const {
    ProfileFile file;
    if (QFileInfo::exists(path)) {
        QString error;
        auto existing = ProfileFile::Load(path, &error);
        // An existing file that cannot be read stops the save with nothing written.
        if (!existing) return {false, error};
        file = std::move(*existing);
        // Sections() returns a separate list of names, so erasing inside the loop does not disturb
        // the iteration.
        for (const QString& section : file.Sections())
            file.EraseSection(section);
    }

    // SectionFor appends each new section, so the order of the writes below sets the section order
    // in the file.
    SectionWriter scanning(file, kScanningSection);
    VisitScanning(scanning, Scanning);
    // Profiles are written as indices 0 to Count()-1 with no gaps, which is what LoadFromFile's
    // counting loop needs to find all of them.
    for (int i = 0; i < BarcodeProfiles.Count(); ++i) {
        SectionWriter writer(file, ProfileSection(i));
        VisitProfile(writer, BarcodeProfiles.Items(i));
    }
    SectionWriter directories(file, kDirectoriesSection);
    VisitDirectories(directories, Directories);
    SectionWriter security(file, kSecuritySection);
    VisitSecurity(security, SecuritySettings);
    for (int i = 0; i < Documents.Count(); ++i) {
        SectionWriter writer(file, DocumentSection(i));
        VisitDocument(writer, Documents.Items(i));
    }

    // Save checks every name, key and value first. If one cannot be held on a line, it writes
    // nothing and returns that error.
    const ProfileFile::SaveResult saved = file.Save(path);
    return {saved.ok, saved.error};
}

} // namespace pv
