#pragma once
// A station folder for tests: the default setup written into a scratch configuration
// directory, with its folders created, and one record changed where a case asks.
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "TempDir.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace pvtest {

// Replaces the value of setting record `record` in `lines` ("n|name|value|description").
inline QStringList WithRecord(QStringList lines, int record, const QString& value) {
    const QString prefix = QString::number(record) + QLatin1Char('|');
    for (QString& line : lines) {
        if (!line.startsWith(prefix)) continue;
        QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() >= 3) fields[2] = value;
        line = fields.join(QLatin1Char('|'));
    }
    return lines;
}

// Writes pagevane.inf into `configDir` (ends with "/") and creates the folders it names.
inline QString WriteStationSetup(const QString& configDir, const QStringList& lines) {
    for (const char* sub :
         {"Scan", "Problems", "Decoded", "Remote", "BKPImages", "fax/list", "Images", "Media"})
        QDir().mkpath(configDir + QLatin1String(sub));
    const QString path = configDir + QStringLiteral("pagevane.inf");
    pv::WriteSetupLines(path, lines);
    return path;
}

inline QStringList StationSetupLines(const QString& configDir) {
    QStringList lines = pv::DefaultSetupLines(configDir);
    lines = WithRecord(lines, 1, configDir + QStringLiteral("Scan/"));
    lines = WithRecord(lines, 5, configDir + QStringLiteral("Images/****...."));
    lines = WithRecord(lines, 7, configDir + QStringLiteral("Media/"));
    lines = WithRecord(lines, 16, QStringLiteral("SINGLE"));
    return lines;
}

} // namespace pvtest
