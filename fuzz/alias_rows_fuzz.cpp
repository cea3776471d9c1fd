// libFuzzer target: the alias profile rows. LoadAliasProfiles turns each database row into
// one line of the alias profile table, every text value quoted with CSVQuote and the rows
// joined by CR LF, then splits the text at CR LF again. Invariants: the split gives back one
// line per row, and each quoted value reads back (doubled quotes undone) as the database
// text with its line breaks as single line feeds.

#include "CsvQuote.h"
#include "FuzzSupport.h"

#include <QStringList>

namespace {

// The value of one quoted field: the text between the outer quotes, "" read as ".
QString Unquote(const QString& quoted) {
    QString out;
    for (qsizetype i = 1; i + 1 < quoted.size(); ++i) {
        out += quoted[i];
        if (quoted[i] == QLatin1Char('"')) ++i;
    }
    return out;
}

QString WithLineFeeds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    // Rows separated by NUL bytes, values by 0x01 bytes: the database text can hold anything else.
    const QString input = QString::fromUtf8(pvfuzz::Bytes(data, size));
    const QStringList rows = input.split(QChar(0));
    QStringList lines;
    for (const QString& row : rows) {
        QStringList values;
        for (const QString& value : row.split(QChar(1))) {
            const QString quoted = pv::CSVQuote(value);
            PV_FUZZ_CHECK(quoted.startsWith(QLatin1Char('"')) && quoted.endsWith(QLatin1Char('"')) &&
                              quoted.size() >= 2,
                          quoted);
            PV_FUZZ_CHECK(Unquote(quoted) == WithLineFeeds(value),
                          QStringLiteral("value: ") + value + QStringLiteral("\nquoted: ") + quoted);
            values << quoted;
        }
        lines << values.join(QLatin1Char(','));
    }
    const QStringList split = lines.join(QStringLiteral("\r\n")).split(QStringLiteral("\r\n"));
    PV_FUZZ_CHECK(split == lines,
                  QStringLiteral("%1 rows came back as %2 lines").arg(lines.size()).arg(split.size()));
    return 0;
}
