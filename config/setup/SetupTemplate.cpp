/*
 * Builds the editor's default setup from a fixed table of records: a header line, then one
 * formatted line per table row in table order (records 1 to 33, then 200 to 203).
 * DefaultSetupLines starts from that formatted output and reads each line back through
 * SetupLineNumber and SetupLineField. For the folder records chosen by
 * TakesConfigurationDirectory, it puts the configuration directory in place of "<SD>" and rewrites
 * the line with ReplaceSetupLineValue. Lines without a readable record number, and all other
 * records, pass through unchanged.
 */
#include "SetupTemplate.h"

#include "SetupFile.h"

namespace pv {

namespace {

// One row of the template table: record number, name, default value and description, kept as
// Latin-1 literals and converted to QString only when the lines are formatted.
struct TemplateRecord {
    // Narrowed to std::int16_t when copied into SUFline; every number in the table, the largest
    // being 203, fits.
    int number;
    const char* name;
    const char* value;
    const char* description;
};

// Folder values use "/" and keep their trailing separator; "<SD>" already ends with one.
constexpr TemplateRecord kTemplate[] = {
    {1, "Scan Directory", "<SD>Scan",
     "This is the directory where scanned images are deposited by the Scanning Process."},
    {2, "Problems Directory", "<SD>Problems/",
     "Files in which a problem was encountered will be placed into this directory by Kodrix."},
    {3, "Decoded Directory", "<SD>Decoded/",
     "Correctly identified images and corrected images will be placed here by Kodrix and Problem Solver."},
    {4, "Remote Scanner Directory", "<SD>Remote/",
     "Remote scanners put scanned and decoded files in this directory for a Scan Server to put into the "
     "Viewable Image Directory."},
    {5, "View Image Destination", "/mnt/Server/****....",
     "Path and pattern for the storage of viewable images. Use \" * \" and \" . \" eg With ***.... 1234567 "
     "is "
     "stored as /path/123/1234567.tif"},
    {6, "Backup Destination", "<SD>BKPImages/",
     "BackUp TIFF images format will be stored here until the current backup media has been successfully "
     "written and ejected."},
    {7, "CD-Writer/ScanServer drive", "/media/cdrom/",
     "The drive letter for the DVD-RW Drive (Scanserver or Single mode) or the pathname for the Scan Server "
     "(remote scanner mode)."},
    {8, "Remote Fax/Scan TO Directory", "<SD>fax/", "Directory for fax-in or ScanTO option images"},
    {9, "Fax list Directory", "<SD>fax/list/", "Path for fax list entries (obsolete)"},
    {10, "Narrow Elements", "1,4", "Width Range (pixels) for narrow bars"},
    {11, "Wide Elements", "5,10", "Width range (pixels) for Wide bars"},
    {12, "Double Wide Elements", "12,18;20,26", "Width range (pixels) of Double Wide Bars"},
    {13, "Digits Range", "5,9",
     "Maximum number of digits for a legal barcode.  (ie the barcode can have x to y Digits.)"},
    {14, "Minimum Doc height", "50", "Legal images should be at least this height in MM"},
    {15, "Kodrix Document Options", "3224109062", "This number represents a set of instructions for Kodrix."},
    {16, "Operating Mode", "SCANSERVER",
     "Pagevane operating mode. Valid Entries SINGLE, REMOTE, SCANSERVER  and CDSERVER"},
    {17, "File Format", "TIFF4", "Specifies the type of file PageVane will produce. Valid entries TIFF4."},
    {18, "Scanner ID", "T1",
     "This ID is attached to files created by this copy of PageVane.  If you need to re-create a CD PageVane "
     "uses this information to find original files."},
    {19, "Image Size Settings", "75:100:1",
     "The size(%) of original that the viewable and backup images are stored."},
    {20, "Security Information", "0:", "Allows Domain level group permissions to be applied to documents"},
    {21, "Certficate", "0~~~~", "Signing Certificate"},
    {22, "Show LIS", "no", "Show LIS Box"},
    {23, "Entity Barcode Validation", "",
     "Additional restriction to valid barcode numbers. Use CC??* pattern matching."},
    {24, "Maximum Colour Depth (bits)", "",
     "Reduces Colour resolution to this Depth (eg 8 bit) if scanned at a greater depth"},
    {25, "Auto Accept All Barcodes", "", "Creates a copy of the image for each barcode found."},
    {26, "Number of Scan Lines", "", "Scans only the nth line of the image for barcodes."},
    {27, "False Positive ThreshHold", "",
     "Images are considered false positive until this number of detections in the image."},
    {28, "Require Document Detection", "", "Images must match a defined Document type."},
    {29, "Barcode Size types", "", "Restrict detection to specific Barcode element size ranges."},
    {30, "Alias extra Entity Barcodes", "",
     "Create alias links to the image using other detected entity barcodes"},
    {31, "Allowed Barcode Validation", "",
     "Additional restriction to barcode numbers that for storage, but not Identity"},
    {32, "Alias Allowed Barcodes", "",
     "Create alias links to the image using other detected entity barcodes"},
    {33, "Friendly Entity Name", "",
     "Shows the user this name when referring to the ENTITY id rather than the term \"ENTITY\""},
    {200, "Document Type 1", "A5:A:148:14:", "Standard Request Form approximately A5 size."},
    {201, "Document Type 2", "Medicare:M:90:100:", "Medicare claim voucher"},
    {202, "Document Type 3", "A4:B:290:33:", "A4 size requests"},
    {203, "Document Type 4", "Tear Off:C:240:33:", "A4 Std Pre-Printed with Tear off Patient Copy"},
};

// The folder records whose default value starts with "<SD>"; records 5 and 7 hold fixed paths and
// are left out so they are never rewritten.
bool TakesConfigurationDirectory(int number) {
    switch (number) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 9:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList DefaultSetupTemplate() {
    // The header goes first, so the records follow it in the same order as kTemplate.
    QStringList lines{QString::fromLatin1(kSetupHeaderLine)};
    for (const TemplateRecord& r : kTemplate) {
        SUFline line;
        line.number = static_cast<std::int16_t>(r.number);
        line.name = QString::fromLatin1(r.name);
        line.value = QString::fromLatin1(r.value);
        line.description = QString::fromLatin1(r.description);
        lines << FormatSetupLine(line);
    }
    return lines;
}

QStringList DefaultSetupLines(const QString& configurationDirectory) {
    // Works on the formatted lines rather than the table, so the result has exactly the layout
    // DefaultSetupTemplate produces and only the value field changes.
    QStringList lines = DefaultSetupTemplate();
    for (QString& line : lines) {
        const auto number = SetupLineNumber(line);
        // Skips the header line, any line whose number cannot be read, and every record outside
        // the folder set.
        if (!number || !TakesConfigurationDirectory(*number)) continue;
        // Field 3 is taken as the value, the same field ReplaceSetupLineValue writes back.
        QString value = SetupLineField(line, 3);
        // Only the first "<SD>" is found, in any letter case. For example, "<SD>Problems/" with
        // "/opt/pv/" becomes "/opt/pv/Problems/"; a value without "<SD>" is left as it is.
        const qsizetype at = value.indexOf(QLatin1String("<SD>"), 0, Qt::CaseInsensitive);
        if (at < 0) continue;
        // 4 is the length of "<SD>", so exactly the marker is replaced and the rest of the value
        // keeps its text.
        value.replace(at, 4, configurationDirectory);
        line = ReplaceSetupLineValue(line, value);
    }
    return lines;
}

} // namespace pv
