#pragma once
// Reading pagevane.inf into a setupinformation: the loader the station and the service
// share (with its checks and messages), and the editor's reading with its validity count.

#include "ConfigDirectory.h"
#include "SetupInformation.h"

#include <QString>
#include <QStringList>

namespace pv {

// Messages of the station and service loader.
QString SetupMissingMessage(const QString& path);
inline constexpr char kSetupContainsErrorsMessage[] = "The PageVane Setup File.contains errors!";
inline constexpr char kCriticalDirectoryMessage[] =
    "A Critical Directory has not been set up correctly.\nRe-run the PageVane configuration program.";
inline constexpr char kBarcodeParameterMessage[] =
    "A Barcode parameter has not been set up correctly.\nRe-run the PageVane configuration program.";
// The conversion error of a record that must hold an integer (record 14).
QString NotAnIntegerMessage(const QString& value);

// Where a Scanner ID was read from, for the message that refuses it.
enum class ScannerIdSource { SetupRecord, ScannerIdFile, DatabaseCopy };

// The setup error for a Scanner ID that cannot name images (ImageName.h), naming the
// record or file it came from; empty when `id` is valid or empty (not set yet: the station
// asks for it before it scans).
QString ScannerIdSetupError(const QString& id, ScannerIdSource source);

// The Scanner ID that record 18 of `lines` gives (the last such record, blanks dropped).
QString SetupScannerId(const QStringList& lines);

// Messages of the editor's reading, with their captions.
inline constexpr char kEmptySetupMessage[] = "File Selected is Empty.";
inline constexpr char kEmptySetupCaption[] = "Empty File";
inline constexpr char kInvalidSetupMessage[] = "The file loaded is not a valid PageVane Setup File.\n";
inline constexpr char kInvalidSetupCaption[] = "Invalid Setup File";

struct SetupLoadResult {
    bool ok = false;
    QString error; // one of the loader messages when not ok
    setupinformation setup;
    // Record 18 held an identifier, so the fallback "ScannerID.txt" is no longer needed.
    bool scannerIdFromSetup = false;
};

// The loader shared by the station and the service, without touching the disc: records
// in file order, the later line winning for settings and every line counting for
// document types, then the checks. A record 14 that is not an integer stops the reading
// with the conversion error. `fallbackScannerId` is the first line of "ScannerID.txt",
// used when record 18 is empty.
SetupLoadResult ParseSetupLines(const QStringList& lines, const QString& fallbackScannerId = {});

// Opens the setup file at `path` and parses it. Reads "ScannerID.txt" in the
// configuration directory as fallback identifier and deletes it once record 18 names one.
SetupLoadResult LoadSetupFile(const QString& path,
                              const QString& configurationDirectory = ConfigurationDirectory());

// The editor's reading of a working list: the values as written (directories are not
// replaced by "Drive Disabled" and keep their text), the validity count, and the message
// to show when the file is empty or not a valid setup file. Each record is read on its
// own: a value that does not convert leaves the earlier one and the reading goes on, so a
// save writes back every other record as it was read. The editor never refuses a file:
// the values read are kept either way.
struct EditorSetupReading {
    setupinformation setup;
    int validityCount = 0;
    bool valid = false;
    QString message; // empty when valid
    QString caption;
    // Codabar was on without a start character; start character 'A' (bit 2) was added.
    bool codabarStartAdded = false;
};
EditorSetupReading ReadSetupForEditor(const QStringList& lines);

// Record 24's text to a bit depth (1, 4, 8, 16 or 24) and a colour flag.
struct ColourDepth {
    int bits = 24;
    bool colour = false;
};
ColourDepth ParseColourDepth(const QString& text);

} // namespace pv
