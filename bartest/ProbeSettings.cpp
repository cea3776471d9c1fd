/*
 * Builds the switch and symbology tables and converts settings to and from command-line options,
 * symbology word lists and the INI store. Every loop walks the tables through their member
 * pointers, so one table row gives a setting its option, its key and its parse step together.
 * ParseProbeArguments applies ranged values, then checks all ranges, then symbologies, then
 * switches. LoadProbeState keeps the default for any key that is missing or bad. SaveProbeState
 * writes every key back.
 */
#include "ProbeSettings.h"

#include <QCommandLineParser>
#include <QSettings>

namespace pv {

const std::array<TSettingSwitch, 7>& SettingSwitches() {
    // Function-local statics build each table once, on first use, and every caller shares that one
    // instance.
    static const std::array<TSettingSwitch, 7> switches = {{
        {"drop-leading-zeros", "Drop Leading Zeros", &TCheckSettings::DropLeadingZeros},
        {"use-check-digit", "Use Check Digit", &TCheckSettings::UseCheckDigit},
        {"stop-on-first", "Stop on First Valid", &TCheckSettings::StopOnFirstValid},
        {"create-images", "Create Images", &TCheckSettings::CreateImages},
        {"document-detection", "Perform Document Detection", &TCheckSettings::DocumentDetection},
        {"compare-previous", "Compare Document with Previous", &TCheckSettings::CompareWithPrevious},
        {"partial", "Show Partial Barcode decodes", &TCheckSettings::ShowPartialDecodes},
    }};
    return switches;
}

const std::array<TSymbologyName, 4>& SymbologyNames() {
    static const std::array<TSymbologyName, 4> names = {{
        {"code25", "Code 25", &TCheckSettings::Code25},
        {"code39", "Code 39", &TCheckSettings::Code39},
        {"codabar", "Codabar", &TCheckSettings::Codabar},
        {"code128", "Code 128", &TCheckSettings::Code128},
    }};
    return names;
}

bool ParseSymbologies(const QString& list, TCheckSettings& settings) {
    // Works on a copy, so a bad word leaves the caller's settings untouched. Every mark is cleared
    // first, so the list replaces the marks instead of adding to them.
    TCheckSettings s = settings;
    for (const TSymbologyName& n : SymbologyNames())
        s.*(n.Field) = false;
    // Empty words are dropped, so "code39,,codabar" parses, and an empty list clears every mark
    // and returns true.
    for (const QString& word : list.split(',', Qt::SkipEmptyParts)) {
        const QString w = word.trimmed().toLower();
        // "none" is skipped, so "none" alone leaves every mark cleared, while "none,code39" still
        // marks Code 39.
        if (w == "none") continue;
        bool known = false;
        for (const TSymbologyName& n : SymbologyNames())
            if (w == QLatin1String(n.Name)) {
                s.*(n.Field) = true;
                known = true;
            }
        if (!known) return false;
    }
    settings = s;
    return true;
}

QString SymbologyList(const TCheckSettings& settings) {
    QStringList words;
    for (const TSymbologyName& n : SymbologyNames())
        if (settings.*(n.Field)) words << QString::fromLatin1(n.Name);
    return words.isEmpty() ? QStringLiteral("none") : words.join(',');
}

bool SetRangedSetting(TCheckSettings& settings, const TSettingRange& range, const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Text that is not a whole number, or lies outside Low..High inclusive, leaves the setting
    // unchanged.
    if (!ok || value < range.Low || value > range.High) return false;
    settings.*(range.Field) = value;
    return true;
}

bool ParseProbeArguments(const QStringList& arguments, TProbeArguments& parsed, std::string& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Checks the barcodes of every page of each file with the barcode engine. "
        "Without --cli the window opens with these settings and checks the files.");
    parser.addHelpOption();
    parser.addOption({"cli", "Run without a window."});
    parser.addOption({"json", "Print one JSON object per page instead of the report text."});
    parser.addOption({"screenshot",
                      "Save a picture of the window to this PNG file once the check ends, then quit.",
                      "file"});
    // A default-constructed settings object supplies the default shown in each ranged option's
    // help.
    const TCheckSettings defaults;
    for (const TSettingRange& r : SettingRanges())
        parser.addOption({QString::fromLatin1(r.Name),
                          QString("%1 to %2 (default %3).").arg(r.Low).arg(r.High).arg(defaults.*(r.Field)),
                          "n"});
    parser.addOption({"symbologies",
                      "Symbologies to read: code25, code39, codabar, code128 or none (default code128).",
                      "list"});
    for (const TSettingSwitch& sw : SettingSwitches())
        parser.addOption({sw.Name, QString::fromLatin1(sw.Caption) + '.'});
    parser.addPositionalArgument("FILE", "TIFF, PNG or other picture files.", "FILE...");

    // The parser treats its first entry as the program name, so one is put in front of the
    // arguments.
    if (!parser.parse(QStringList{"barprobe"} + arguments)) {
        error = parser.errorText().toStdString();
        return false;
    }
    parsed.HelpText = parser.helpText();
    parsed.Help = parser.isSet("help");
    parsed.Cli = parser.isSet("cli");
    parsed.Json = parser.isSet("json");
    parsed.Screenshot = parser.value("screenshot");
    TCheckSettings& settings = parsed.Settings;
    for (const TSettingRange& r : SettingRanges()) {
        if (!parser.isSet(r.Name)) continue;
        bool ok = false;
        // Values are stored before any range check; CheckSettingRanges then checks all of them
        // together.
        settings.*(r.Field) = parser.value(r.Name).toInt(&ok);
        if (!ok) {
            error = std::string("--") + r.Name + " needs a whole number";
            return false;
        }
    }
    const std::string rangeError = CheckSettingRanges(settings);
    if (!rangeError.empty()) {
        error = rangeError;
        return false;
    }
    if (parser.isSet("symbologies") && !ParseSymbologies(parser.value("symbologies"), settings)) {
        error = "unknown symbology in \"" + parser.value("symbologies").toStdString() + "\"";
        return false;
    }
    for (const TSettingSwitch& sw : SettingSwitches())
        if (parser.isSet(sw.Name)) settings.*(sw.Field) = true;
    parsed.Files = parser.positionalArguments();
    return true;
}

QString ProbeSettingsPath() {
    // The QSettings object is built only to ask for its file name.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "PageVaneNG", "barprobe").fileName();
}

namespace {

// A stored switch: "true" or "false", anything else gives the default.
bool StoredBool(const QSettings& store, const char* key, bool fallback) {
    // Only "true" or "false" count, in any letter case and with surrounding spaces ignored; "1" or
    // "yes" gives the fallback.
    const QString text = store.value(key).toString().trimmed().toLower();
    if (text == "true") return true;
    if (text == "false") return false;
    return fallback;
}

// The size marks as one "1"/"0" per list entry, in list order.
QString SizeMarksText(const TSizeMarks& marks) {
    QString text;
    for (const bool m : marks)
        text += m ? '1' : '0';
    return text;
}

} // namespace

TProbeState LoadProbeState(QSettings& store) {
    TProbeState state;
    TCheckSettings& s = state.Settings;
    for (const TSettingRange& r : SettingRanges())
        if (store.contains(r.Name)) SetRangedSetting(s, r, store.value(r.Name).toString());
    // An unquoted "code39,codabar" in the file reads back as a list of words.
    const QVariant symbologies = store.value("symbologies");
    const QString list = symbologies.typeId() == QMetaType::QStringList ? symbologies.toStringList().join(',')
                                                                        : symbologies.toString();
    // A blank value is not parsed, because parsing it would clear every mark. An unknown word
    // leaves the default marks, since ParseSymbologies changes nothing on failure.
    if (!list.trimmed().isEmpty()) ParseSymbologies(list, s);
    for (const TSettingSwitch& sw : SettingSwitches())
        s.*(sw.Field) = StoredBool(store, sw.Name, s.*(sw.Field));
    const QString sizes = store.value("sizes").toString();
    // The marks are used only when the text has exactly one '0' or '1' per size. "1101", or any
    // other character, keeps all eight default marks.
    if (sizes.size() == static_cast<qsizetype>(state.Sizes.size()) &&
        sizes.count('0') + sizes.count('1') == sizes.size())
        for (std::size_t i = 0; i < state.Sizes.size(); ++i)
            state.Sizes[i] = sizes[static_cast<qsizetype>(i)] == '1';
    state.Folder = store.value("folder").toString();
    state.Geometry = store.value("geometry").toByteArray();
    return state;
}

void SaveProbeState(QSettings& store, const TProbeState& state) {
    const TCheckSettings& s = state.Settings;
    for (const TSettingRange& r : SettingRanges())
        store.setValue(r.Name, s.*(r.Field));
    store.setValue("symbologies", SymbologyList(s));
    for (const TSettingSwitch& sw : SettingSwitches())
        store.setValue(sw.Name, s.*(sw.Field));
    store.setValue("sizes", SizeMarksText(state.Sizes));
    store.setValue("folder", state.Folder);
    store.setValue("geometry", state.Geometry);
    // sync writes the file now instead of waiting for QSettings to flush it later.
    store.sync();
}

} // namespace pv
