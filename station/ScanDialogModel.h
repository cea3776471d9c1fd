#pragma once
// The scan dialog without its window: the station's own settings (device, source, duplex,
// mode, resolution, page size) and the device's other active options as their
// descriptors give them, kept up to date from the SANE thread's answers.
#include "SaneBackend.h"
#include "ScanController.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pv {

// The colour choices of the dialog and the depth each is written at.
struct ColourChoice {
    QString caption;
    int outputBits;
};
const QList<ColourChoice>& ScanColourChoices();

class ScanDialogModel {
public:
    explicit ScanDialogModel(ScanDialogChoice defaults);

    // The options the station sets itself, left out of the device's other options.
    static bool IsStationOption(const QString& name);
    // Whether the dialog shows `option` among the device's other options, and how.
    enum class Editor { None, Check, Number, List };
    static Editor EditorFor(const SaneOptionInfo& option);

    // The SANE thread's answer for the device: the options shown, the feeder and duplex
    // that exist. Options the operator changed are kept as the device reports them back.
    void SetOptions(const QString& device, const QList<SaneOptionInfo>& options);
    const QList<SaneOptionInfo>& OtherOptions() const { return others_; }
    bool FeederAvailable() const { return feederAvailable_; }
    bool DuplexAvailable() const { return duplexAvailable_; }

    // The operator's changes.
    void SetDevice(const QString& device);
    void SetUseFeeder(bool on) { choice_.useFeeder = on; }
    void SetDuplex(bool on) { choice_.duplex = on; }
    void SetOutputBits(int bits) { choice_.outputBits = bits; }
    void SetResolution(int dpi) { choice_.resolution = dpi; }
    // An option of the device changed (the view has sent it to the device).
    void SetOptionValue(const QString& name, const QVariant& value);

    const ScanDialogChoice& Choice() const { return choice_; }
    // The page size text: "8.27 x 11.69 in (A4)".
    static QString PageSizeText();

private:
    ScanDialogChoice choice_;
    QList<SaneOptionInfo> others_;
    bool feederAvailable_ = true;
    bool duplexAvailable_ = false;
};

} // namespace pv
