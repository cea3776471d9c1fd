// libFuzzer target: the setup file "pagevane.inf" as the programs read it.
// - the station and service loader (ParseSetupLines) on the file's lines, and on the copy
//   kept in the database (SetupDatabaseCopy, read back with SetupLinesFromText);
// - the editor: the skeleton merge, its reading and its save. Invariant: a setup the editor
//   saved and opens again is saved byte for byte the same, and merging an editor-written
//   file into the skeleton changes nothing.

#include "FuzzSupport.h"
#include "SetupFile.h"
#include "SetupInformation.h"
#include "SetupLoader.h"

#include <optional>

namespace {

// What the editor writes for a file it opened: merge, read, save the values as read.
std::optional<QByteArray> EditorSave(const QByteArray& bytes) {
    const QStringList merged = pv::MergeIntoSkeleton(pv::SetupLinesFromBytes(bytes));
    const pv::EditorSetupReading reading = pv::ReadSetupForEditor(merged);
    const pv::SetupEditResult edit =
        pv::ApplySetupEdit(merged, pv::SetupRecordValues(reading.setup), pv::DocumentTypeRows(merged));
    if (!edit.ok) return std::nullopt;
    return pv::SetupLinesToBytes(edit.lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    const QByteArray bytes = pvfuzz::Bytes(data, size);
    const QStringList lines = pv::SetupLinesFromBytes(bytes);

    // The station: its own file, with and without a fallback Scanner ID.
    (void)pv::ParseSetupLines(lines);
    (void)pv::ParseSetupLines(lines, QStringLiteral("ST1"));
    (void)pv::SetupScannerId(lines);
    // The copy kept in the database, as a new station takes it.
    const QString copy = pv::SetupDatabaseCopy(QString::fromLatin1(bytes));
    (void)pv::ParseSetupLines(pv::SetupLinesFromText(copy));

    // The editor.
    (void)pv::ReadSetupForEditor(lines);
    const std::optional<QByteArray> saved = EditorSave(bytes);
    if (!saved) return 0;
    const QStringList savedLines = pv::SetupLinesFromBytes(*saved);
    PV_FUZZ_CHECK(pv::MergeIntoSkeleton(savedLines) == savedLines,
                  QStringLiteral("the skeleton merge changed a file the editor wrote:\n") +
                      QString::fromLatin1(*saved));
    const std::optional<QByteArray> again = EditorSave(*saved);
    PV_FUZZ_CHECK(again.has_value(), QStringLiteral("the editor refused to save a file it wrote:\n") +
                                         QString::fromLatin1(*saved));
    PV_FUZZ_CHECK(*again == *saved, QStringLiteral("saved:\n") + QString::fromLatin1(*saved) +
                                        QStringLiteral("\nsaved again:\n") + QString::fromLatin1(*again));
    return 0;
}
