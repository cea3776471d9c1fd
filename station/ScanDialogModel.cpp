/*
 * Keeps the scan dialog's state without any widgets: the fixed colour choices, which device
 * options the station sets itself and so never offers, and which editor each remaining option
 * gets. Each answer from the device rebuilds the list of other options and the feeder and duplex
 * availability. SetDevice and SetOptionValue record the operator's changes into the choice that
 * the dialog finally returns.
 */
#include "ScanDialogModel.h"

#include <sane/saneopts.h>

namespace pv {

// Built once, on first use. The dialog lists the choices in this order and matches its default by
// outputBits.
const QList<ColourChoice>& ScanColourChoices() {
    static const QList<ColourChoice> choices = {{QStringLiteral("Black and white (1-bit)"), 1},
                                                {QStringLiteral("Grey (4-bit)"), 4},
                                                {QStringLiteral("Grey (8-bit)"), 8},
                                                {QStringLiteral("Colour (24-bit)"), 24}};
    return choices;
}

ScanDialogModel::ScanDialogModel(ScanDialogChoice defaults) : choice_(std::move(defaults)) {}

bool ScanDialogModel::IsStationOption(const QString& name) {
    // Mode, depth, source, duplex, resolution and the four scan-area corners come from the
    // station's own controls, so they never get an editor of their own.
    static const QStringList names = {
        QStringLiteral(SANE_NAME_SCAN_MODE),       QStringLiteral(SANE_NAME_BIT_DEPTH),
        QStringLiteral(SANE_NAME_SCAN_SOURCE),     QStringLiteral("duplex"),
        QStringLiteral(SANE_NAME_SCAN_RESOLUTION), QStringLiteral(SANE_NAME_SCAN_TL_X),
        QStringLiteral(SANE_NAME_SCAN_TL_Y),       QStringLiteral(SANE_NAME_SCAN_BR_X),
        QStringLiteral(SANE_NAME_SCAN_BR_Y)};
    return names.contains(name);
}

ScanDialogModel::Editor ScanDialogModel::EditorFor(const SaneOptionInfo& o) {
    // Inactive, unsettable, nameless, station-set and array options get no editor.
    if (!o.active || !o.settable || o.name.isEmpty() || IsStationOption(o.name) || o.IsArray())
        return Editor::None;
    switch (o.type) {
    case SaneOptionInfo::Type::Bool:
        return Editor::Check;
    case SaneOptionInfo::Type::Int:
    case SaneOptionInfo::Type::Fixed:
        if (o.constraint.kind == OptionConstraint::Kind::WordList) return Editor::List;
        // A number option needs a word list or a range to be editable; an unconstrained one gets
        // no editor.
        return o.constraint.kind == OptionConstraint::Kind::Range ? Editor::Number : Editor::None;
    case SaneOptionInfo::Type::String:
        return o.constraint.kind == OptionConstraint::Kind::StringList ? Editor::List : Editor::None;
    default:
        return Editor::None;
    }
}

// The availability flags and the option list start empty on every call, so an answer for a new
// device never keeps the old device's options. An empty device name leaves the chosen device as it
// was.
void ScanDialogModel::SetOptions(const QString& device, const QList<SaneOptionInfo>& options) {
    if (!device.isEmpty()) choice_.device = device;
    others_.clear();
    feederAvailable_ = false;
    duplexAvailable_ = false;
    bool hasSource = false;
    QStringList sources;
    bool duplexOption = false;
    for (const SaneOptionInfo& o : options) {
        if (o.name == QLatin1String(SANE_NAME_SCAN_SOURCE) && o.active) {
            hasSource = true;
            sources = o.constraint.strings;
        }
        if (o.name == QLatin1String("duplex") && o.type == SaneOptionInfo::Type::Bool && o.settable)
            duplexOption = true;
        if (EditorFor(o) != Editor::None) others_ << o;
    }
    // The sources found, if any, and whether a settable boolean "duplex" exists decide both
    // availability flags. A device with no active source option still counts as having a feeder.
    const SourceChoice feeder = ChooseSource(sources, true, true, duplexOption);
    feederAvailable_ = !hasSource || feeder.feeder;
    duplexAvailable_ = feeder.duplexAvailable;
    // A duplex choice carried over from earlier is dropped when this device cannot do duplex.
    if (!duplexAvailable_) choice_.duplex = false;
    // What the device shows now is what is kept (an inexact value as the device set it).
    for (auto& [name, value] : choice_.options)
        for (const SaneOptionInfo& o : others_)
            if (o.name == name && o.value.isValid()) value = o.value;
}

void ScanDialogModel::SetDevice(const QString& device) {
    // Picking the same device again keeps its option values; any other device clears them.
    if (device == choice_.device) return;
    choice_.device = device;
    choice_.options.clear(); // another device's values mean nothing here
}

void ScanDialogModel::SetOptionValue(const QString& name, const QVariant& value) {
    // An existing name is updated in place, so each name appears once and keeps its position; a
    // new name is appended.
    for (auto& [n, v] : choice_.options)
        if (n == name) {
            v = value;
            return;
        }
    choice_.options.append({name, value});
}

// The same text whatever the device.
QString ScanDialogModel::PageSizeText() {
    return QStringLiteral("8.27 x 11.69 in (A4)");
}

} // namespace pv
