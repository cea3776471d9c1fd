#pragma once
// The names of barprobe's settings, in one place: the command-line options, the window's
// controls and the keys of the settings file all come from these tables, so a setting cannot
// exist in one and not in the others.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <string>

#include "BarcodeCheck.h"

class QSettings;

namespace pv {

// A check box of the window and its command-line switch.
struct TSettingSwitch {
    const char* Name;    // option and settings key
    const char* Caption; // the check box's text
    bool TCheckSettings::*Field;
};
const std::array<TSettingSwitch, 7>& SettingSwitches();

// A mark of the symbology list and its word in the "symbologies" list.
struct TSymbologyName {
    const char* Name;    // in "symbologies"
    const char* Caption; // in the window's list
    bool TCheckSettings::*Field;
};
const std::array<TSymbologyName, 4>& SymbologyNames();

// The size list of the window; its marks are kept but do not reach the check.
inline constexpr std::array<const char*, 8> kSizeNames = {"Tiny 2 bar",     "Small 2 bar", "Standard 2 bar",
                                                          "Large 2 bar",    "Tiny  4 bar", "Small 4 bar",
                                                          "Standard 4 bar", "Large 4 bar"};
using TSizeMarks = std::array<bool, kSizeNames.size()>;

// Sets the symbology marks from a list such as "code39,codabar" or "none"; false (and the
// settings unchanged) when a word is unknown.
bool ParseSymbologies(const QString& list, TCheckSettings& settings);
// The marks as such a list ("none" when nothing is marked).
QString SymbologyList(const TCheckSettings& settings);

// A ranged setting from its text: false when it is not a whole number within its range.
bool SetRangedSetting(TCheckSettings& settings, const TSettingRange& range, const QString& text);

// The program's arguments, parsed. Settings not named on the command line keep the value
// they had before (the defaults for --cli, the stored ones for the window).
struct TProbeArguments {
    TCheckSettings Settings;
    QStringList Files;
    bool Cli = false;
    bool Json = false;
    bool Help = false;
    QString Screenshot; // the window saves a picture of itself here once the check ends
    QString HelpText;
};
// False with `error` set when an option is unknown or a value is bad.
bool ParseProbeArguments(const QStringList& arguments, TProbeArguments& parsed, std::string& error);

// What barprobe keeps between runs: every setting, both lists, the file dialog's folder and
// the window's geometry. The last file name is not kept.
struct TProbeState {
    TCheckSettings Settings;
    TSizeMarks Sizes{true, true, true, true, true, true, true, true};
    QString Folder;
    QByteArray Geometry;
};

// The settings file of the user: INI, "PageVaneNG"/"barprobe" in the user's configuration
// folder (~/.config/PageVaneNG/barprobe.ini unless XDG_CONFIG_HOME says otherwise).
QString ProbeSettingsPath();
// Reads the state; a value that is missing, unreadable or out of range gives its default.
TProbeState LoadProbeState(QSettings& store);
void SaveProbeState(QSettings& store, const TProbeState& state);

} // namespace pv
