#pragma once
// The Scanner ID: 2 to 4 characters naming this station, unique on the network. It
// becomes part of every image name, so it must also make a safe file name without
// the "~" that separates the parts of an image name.

#include "AtomicFile.h"
#include "ConfigDirectory.h"

#include <QString>

#include <functional>

namespace pv {

inline const QString kScannerIdFile = QStringLiteral("ScannerID.txt");
inline const QString kScannerIdCaption = QStringLiteral("Enter Scanner ID");
inline const QString kScannerIdPrompt =
    QStringLiteral("A Scanner Identifier is required for this workstation.\r\n WARNING - The Identifier must "
                   "be unique on the "
                   "Entire Network\r\n Please enter a 2 to 4 Character indentifier");

// True when `id` makes a ScannerId (ImageName.h): 2 to 4 characters of the 8-bit set that
// make a safe file name part.
bool IsValidScannerId(const QString& id);

// Writes `id` as the single line of "ScannerID.txt" in `configurationDirectory`.
AtomicWriteResult WriteScannerIdFile(const QString& configurationDirectory, const QString& id);

// Asks for the Scanner ID until the answer is empty (cancelled) or valid; blanks
// around it are dropped. `ask` shows the input box (kScannerIdCaption, kScannerIdPrompt,
// empty default) and gives the answer, empty on Cancel. A valid answer is written to
// "ScannerID.txt" and returned; when that file cannot be written, `error` says so and
// the answer is still returned, as it names this station for this session.
QString AskScannerID(const QString& configurationDirectory, const std::function<QString()>& ask,
                     QString* error = nullptr);

} // namespace pv
