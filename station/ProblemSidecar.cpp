/*
 * Writes and reads a problem page's sidecar text. FormatProblemSidecar ends each result line, the
 * problem text and the entries with CR LF, and ReadProblemSidecar takes them back by fixed line
 * number.
 */
#include "ProblemSidecar.h"

#include "StringManip.h"

namespace pv {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kResultLines = 6;
constexpr int kProblemLine = 7;
constexpr int kEntriesLine = 8;

} // namespace

QString FormatProblemSidecar(const QStringList& resultLines, const QString& problemText,
                             const QString& entries) {
    QString text;
    for (const QString& line : resultLines)
        text += line + kCrLf;
    return text + problemText + kCrLf + entries + kCrLf;
}

ProblemSidecar ReadProblemSidecar(const QByteArray& text) {
    ProblemSidecar sidecar;
    QString all = QString::fromUtf8(text);
    // CR LF is replaced first and any lone CR after it, so CR LF, lone CR and a mix of the two all
    // split into the same lines.
    all.replace(kCrLf, QStringLiteral("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    sidecar.lines = all.split(QLatin1Char('\n'));
    // The line break after line 8 leaves one empty piece; it is no line.
    if (!sidecar.lines.isEmpty() && sidecar.lines.last().isEmpty()) sidecar.lines.removeLast();
    const auto line = [&](int number) {
        // Numbers start at 1, and a number past the last line gives an empty string.
        return number <= sidecar.lines.size() ? sidecar.lines[number - 1] : QString();
    };
    QStringList results;
    for (int n = 1; n <= kResultLines; ++n)
        results << (n == kResultLines ? StripChars(line(n), QStringLiteral("ABCD")) : line(n));
    QString joined = results.join(QLatin1Char('\n'));
    joined.remove(QLatin1Char('^'));
    // Example: "12:^34:" loses its "^" and its colons become breaks. The split then keeps "12" and
    // "34" and drops the empty pieces.
    joined.replace(QLatin1Char(':'), QLatin1Char('\n'));
    for (const QString& candidate : joined.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        sidecar.candidates << candidate;
    sidecar.problemText = line(kProblemLine);
    sidecar.entries = line(kEntriesLine);
    return sidecar;
}

} // namespace pv
