// libFuzzer target: the sidecar of a problem page, as the problem view reads it
// (ReadProblemSidecar) and decoding writes it (FormatProblemSidecar). Invariants: any bytes
// read without a crash; the candidates are never empty and hold no ":", "^" or line break;
// what was read, written again and read back, gives the same candidates, problem text and
// document entries.

#include "FuzzSupport.h"
#include "ProblemSidecar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const pv::ProblemSidecar first = pv::ReadProblemSidecar(pvfuzz::Bytes(data, size));
    for (const QString& candidate : first.candidates)
        PV_FUZZ_CHECK(!candidate.isEmpty() && !candidate.contains(QLatin1Char(':')) &&
                          !candidate.contains(QLatin1Char('^')) && !candidate.contains(QLatin1Char('\n')) &&
                          !candidate.contains(QLatin1Char('\r')),
                      QStringLiteral("candidate \"%1\"").arg(candidate));
    for (const QString& text : {first.problemText, first.entries})
        PV_FUZZ_CHECK(!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')),
                      QStringLiteral("a line holds a line break: \"%1\"").arg(text));

    QStringList results;
    for (int line = 0; line < 6; ++line)
        results << first.lines.value(line);
    const QString written = pv::FormatProblemSidecar(results, first.problemText, first.entries);
    const pv::ProblemSidecar second = pv::ReadProblemSidecar(written.toUtf8());
    PV_FUZZ_CHECK(
        second.candidates == first.candidates,
        QStringLiteral("candidates \"%1\" read back as \"%2\"")
            .arg(first.candidates.join(QLatin1Char('|')), second.candidates.join(QLatin1Char('|'))));
    PV_FUZZ_CHECK(second.problemText == first.problemText && second.entries == first.entries,
                  QStringLiteral("lines 7 and 8 \"%1\" / \"%2\" read back as \"%3\" / \"%4\"")
                      .arg(first.problemText, first.entries, second.problemText, second.entries));
    return 0;
}
