#pragma once
// The scanner this station uses, chosen with "Set Interface": kept in the station's own
// state file ("sessionSettings.txt" in the configuration directory), opened by name at
// scan time; the scan dialog's values are kept beside it.
#include "AtomicFile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace pv {

inline const QString kScannerDeviceKey = QStringLiteral("SCANNERDEVICE");
inline const QString kScanDialogValuesKey = QStringLiteral("SCANDIALOGVALUES");

QString LoadScannerDevice(const QString& configurationDirectory);
AtomicWriteResult SaveScannerDevice(const QString& configurationDirectory, const QString& device);

// The scan dialog's values as name/value pairs (bools, numbers, texts).
using ScanDialogValues = QList<QPair<QString, QVariant>>;
ScanDialogValues LoadScanDialogValues(const QString& configurationDirectory);
AtomicWriteResult SaveScanDialogValues(const QString& configurationDirectory, const ScanDialogValues& values);

// What a scan asks when no device is kept: the device named on the command line, else the
// kept one, else empty (the only device found is used).
QString ScannerDeviceFor(const QString& commandLineDevice, const QString& configurationDirectory);

} // namespace pv
