/*
 * Converts the operating mode and file format enums to and from the words written in the setup
 * file, and names the barcode size flags by index. The three mode functions share the kModes
 * table. Word lookups ignore case. A value with no match gives an empty string, None or Unknown.
 */
#include "SetupInformation.h"

namespace pv {

namespace {

// There is one row per mode except None, so None has no word and no list text.
struct ModeEntry {
    OperatingMode mode;
    const char* word;
    const char* listText;
};

// In the order of the editor's drop-down list.
constexpr ModeEntry kModes[] = {
    {OperatingMode::Single, "SINGLE", "Single Operation"},
    {OperatingMode::Remote, "REMOTE", "Remote Scanner"},
    {OperatingMode::ScanServer, "SCANSERVER", "Scan Server"},
    {OperatingMode::CDServer, "CDSERVER", "Backup Server"},
    {OperatingMode::PeerGroup, "PEERGROUP", "Peer Group Member"},
    {OperatingMode::GroupLeader, "GROUPLEADER", "Peer Group Leader"},
};

constexpr const char* kBarcodeSizes[kBarcodeSizeCount] = {
    "Tiny 2 bar",  "Small 2 bar", "Standard 2 bar", "Large 2 bar",
    "Tiny  4 bar", "Small 4 bar", "Standard 4 bar", "Large 4 bar",
};

} // namespace

QString OperatingModeWord(OperatingMode mode) {
    for (const auto& m : kModes)
        if (m.mode == mode) return QString::fromLatin1(m.word);
    return {};
}

QString OperatingModeListText(OperatingMode mode) {
    for (const auto& m : kModes)
        if (m.mode == mode) return QString::fromLatin1(m.listText);
    return {};
}

OperatingMode OperatingModeFromWord(const QString& word) {
    // The first matching row wins: "peergroup" gives PeerGroup, while an empty word matches no row
    // and gives None.
    for (const auto& m : kModes)
        if (word.compare(QLatin1String(m.word), Qt::CaseInsensitive) == 0) return m.mode;
    return OperatingMode::None;
}

FileFormat FileFormatFromWord(const QString& word) {
    // Only these two words convert, so "TIFF" or "png " with a trailing space gives Unknown.
    if (word.compare(QLatin1String("TIFF4"), Qt::CaseInsensitive) == 0) return FileFormat::TIFF4;
    if (word.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0) return FileFormat::PNG;
    return FileFormat::Unknown;
}

QString BarcodeSizeName(int index) {
    // An index of -1 or 8 returns an empty string instead of reading past the table.
    if (index < 0 || index >= kBarcodeSizeCount) return {};
    return QString::fromLatin1(kBarcodeSizes[index]);
}

} // namespace pv
