/*
 * Quotes one value for CSV by doubling its double quotes and turning a CR or a CR LF inside it
 * into a lone LF.
 */
#include "CsvQuote.h"

namespace pv {

QString CSVQuote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                continue; // the line feed that follows stays
            out += QLatin1Char('\n');
        } else if (c == QLatin1Char('"')) {
            out += QStringLiteral("\"\"");
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace pv
