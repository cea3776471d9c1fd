/*
 * Reads and writes two values in the station's session settings file in the configuration
 * directory: the chosen scanner device name, and the scan dialog's option values. The option
 * values are stored as one compact JSON array of {"n": name, "v": value} objects. Every function
 * finds the file through SessionFile.
 */
#include "ScanDevicePreference.h"

#include "StateFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pv {

namespace {

QString SessionFile(const QString& configurationDirectory) {
    return StateFilePath(configurationDirectory, kSessionSettingsFile);
}

} // namespace

QString LoadScannerDevice(const QString& configurationDirectory) {
    return ReadSessionValue(SessionFile(configurationDirectory), kScannerDeviceKey).trimmed();
}

AtomicWriteResult SaveScannerDevice(const QString& configurationDirectory, const QString& device) {
    return WriteSessionValue(SessionFile(configurationDirectory), kScannerDeviceKey, device);
}

ScanDialogValues LoadScanDialogValues(const QString& configurationDirectory) {
    ScanDialogValues values;
    // Text that does not parse as a JSON array gives an empty array, so no values come back.
    // Entries with an empty or missing "n" are dropped: [{"n":"x","v":3},{"v":1}] yields the
    // single pair x→3.
    const QByteArray text =
        ReadSessionValue(SessionFile(configurationDirectory), kScanDialogValuesKey).toUtf8();
    const QJsonArray array = QJsonDocument::fromJson(text).array();
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QStringLiteral("n")).toString();
        if (!name.isEmpty()) values.append({name, o.value(QStringLiteral("v")).toVariant()});
    }
    return values;
}

AtomicWriteResult SaveScanDialogValues(const QString& configurationDirectory,
                                       const ScanDialogValues& values) {
    QJsonArray array;
    // Pairs are written in list order with no check for repeated names. Whatever ends up in the
    // file is read back in that same order.
    for (const auto& [name, value] : values)
        array.append(
            QJsonObject{{QStringLiteral("n"), name}, {QStringLiteral("v"), QJsonValue::fromVariant(value)}});
    return WriteSessionValue(SessionFile(configurationDirectory), kScanDialogValuesKey,
                             QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QString ScannerDeviceFor(const QString& commandLineDevice, const QString& configurationDirectory) {
    // A command-line name that is blank or only whitespace counts as absent. Either name comes
    // back trimmed.
    if (!commandLineDevice.trimmed().isEmpty()) return commandLineDevice.trimmed();
    return LoadScannerDevice(configurationDirectory);
}

} // namespace pv
