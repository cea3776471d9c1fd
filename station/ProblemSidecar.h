#pragma once
// The sidecar of a problem page ("<stamp>.scn" beside "<stamp>.tif" in the Problems
// Directory): decoding writes it and the problem view reads it, both through this file, so
// the reader reads exactly what the writer writes.
//
// Lines, each ended by CR LF:
//   1 to 6  the results of the six symbology slots as the page search left them (each text
//           followed by ":", "^" in front of a text read right to left, Codabar texts with
//           their start and stop letters)
//   7       the problem text
//   8       the page's document barcode entries joined by ";"
// A page refused as inverted has a problem text that begins with the six result lines
// itself, so the line numbers hold for it too.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pv {

// The sidecar text of a problem page.
QString FormatProblemSidecar(const QStringList& resultLines, const QString& problemText,
                             const QString& entries);

// What the problem view takes from a sidecar.
struct ProblemSidecar {
    QStringList lines;      // the file's lines as read (at most 8 used)
    QStringList candidates; // the texts of lines 1 to 6: split at ":", without "^", the Codabar
                            // letters A to D dropped from line 6, empty ones left out
    QString problemText;    // line 7
    QString entries;        // line 8
};

// Reads a sidecar's text; lines beyond 8 are ignored and missing lines are empty. Never fails:
// any bytes make some (possibly empty) content.
ProblemSidecar ReadProblemSidecar(const QByteArray& text);

} // namespace pv
