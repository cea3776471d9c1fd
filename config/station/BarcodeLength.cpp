/*
 * Applies the Digits Range length check to an operator-typed barcode, except when the entity
 * patterns refuse the text or an exact "length=" rule accepts it.
 */
#include "BarcodeLength.h"

#include "SetupInformation.h"

#include <QStringList>

namespace pv {

bool ExactLengthRuleAccepts(const QString& entityPatterns, const QString& text) {
    static const QString kRule = QStringLiteral("length=");
    for (QString entry : entityPatterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        entry.remove(QLatin1Char(' '));
        if (!entry.startsWith(kRule, Qt::CaseInsensitive)) continue;
        const QString number = entry.mid(kRule.size());
        bool ok = false;
        const qlonglong wanted = number.toLongLong(&ok);
        // Only plain digits count, as the pattern matcher reads them.
        if (ok && !number.isEmpty() && number.front().isDigit() && wanted == text.size()) return true;
    }
    return false;
}

QString BarcodeLengthMessage(const QString& text, const setupinformation& setup) {
    const qsizetype length = text.size();
    // Both ends are inclusive. With a range of 5 to 9, a 4-character text gives "Barcode Length
    // (4) Incorrect (5 - 9)".
    if (length >= setup.digitsRange.minimum && length <= setup.digitsRange.maximum) return {};
    return QStringLiteral("Barcode Length (%1) Incorrect (%2 - %3)")
        .arg(length)
        .arg(setup.digitsRange.minimum)
        .arg(setup.digitsRange.maximum);
}

QString CheckBarcodeLength(const QString& text, const setupinformation& setup, bool acceptedByPatterns) {
    if (!setup.entityValidation.trimmed().isEmpty()) {
        // A text the patterns refuse gets no length message here.
        if (!acceptedByPatterns) return {};
        if (ExactLengthRuleAccepts(setup.entityValidation, text)) return {};
    } else {
        bool whole = false;
        // Without patterns, only texts that toLongLong parses as a whole number are checked; "12A"
        // returns empty.
        text.toLongLong(&whole);
        if (!whole) return {};
    }
    return BarcodeLengthMessage(text, setup);
}

} // namespace pv
