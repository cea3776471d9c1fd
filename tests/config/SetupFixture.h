#pragma once
// Small builders for setup files in tests: the default template with its folders under
// a scratch directory, and edits of single records.

#include "SetupFile.h"
#include "SetupTemplate.h"

#include <QStringList>

namespace pvtest {

// The default setup made for `configurationDirectory`.
inline QStringList GoodSetup(const QString& configurationDirectory) {
    return pv::DefaultSetupLines(configurationDirectory);
}

// Every line of record `number` gets `value` as its field 3.
inline QStringList WithValue(QStringList lines, int number, const QString& value) {
    for (QString& line : lines)
        if (pv::SetupLineNumber(line) == number) line = pv::ReplaceSetupLineValue(line, value);
    return lines;
}

// Every line of record `number` removed.
inline QStringList Without(QStringList lines, int number) {
    QStringList out;
    for (const QString& line : lines)
        if (pv::SetupLineNumber(line) != number) out << line;
    return out;
}

// The value (field 3) of the first line of record `number`.
inline QString ValueOf(const QStringList& lines, int number) {
    for (const QString& line : lines)
        if (pv::SetupLineNumber(line) == number) return pv::SetupLineField(line, 3);
    return {};
}

} // namespace pvtest
