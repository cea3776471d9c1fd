/*
 * Two dialogs built on SaneThread's asynchronous answers. Both request a device list in their
 * constructor and react only when the signals arrive. TSetInterfaceDialog lists the scanners and
 * saves the one chosen as the station's device. TScanDialog holds its state in a ScanDialogModel.
 * It lists devices, reads the chosen device's options, pushes the operator's kept option values to
 * the device once, and then builds an editor for each remaining device option. Each editor sends
 * its changes to the device and records them in the model.
 */
#include "ScanDialogs.h"

#include "SaneThread.h"
#include "ScanOutcomeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace pv {

TSetInterfaceDialog::TSetInterfaceDialog(SaneThread& sane, QString configDirectory,
                                         std::function<void(const QString&)> log, QWidget* parent)
    : QDialog(parent), sane_(sane), configDirectory_(std::move(configDirectory)), log_(std::move(log)) {
    setWindowTitle(QStringLiteral("Set Interface"));
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(QStringLiteral("Looking for scanners..."));
    status_->setWordWrap(true);
    list_ = new QListWidget;
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Ok stays disabled until a list row is current, which the row-change handler and the device
    // answer set.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(status_);
    layout->addWidget(list_);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { buttons_->button(QDialogButtonBox::Ok)->setEnabled(row >= 0); });
    // Each answer rebuilds the list and preselects the kept device. Any error, or an empty list,
    // logs and shows kTwainInterfaceProblem with the reason, even when some devices were listed.
    // With no error and no kept device in the list, the first row is selected. devicesShown is
    // emitted in both cases.
    connect(&sane_, &SaneThread::devicesListed, this,
            [this](const QList<SaneDeviceInfo>& devices, const QString& error) {
                list_->clear();
                const QString kept = LoadScannerDevice(configDirectory_);
                for (const SaneDeviceInfo& d : devices) {
                    auto* item = new QListWidgetItem(d.Label(), list_);
                    item->setData(Qt::UserRole, d.name);
                    if (d.name == kept) list_->setCurrentItem(item);
                }
                if (!error.isEmpty() || devices.isEmpty()) {
                    const QString why = error.isEmpty() ? QStringLiteral("No scanner was found.") : error;
                    if (log_) log_(kTwainInterfaceProblem);
                    status_->setText(kTwainInterfaceProblem + QStringLiteral("\n") + why);
                } else {
                    status_->setText(QStringLiteral("Choose the scanner this station uses:"));
                    if (!list_->currentItem()) list_->setCurrentRow(0);
                }
                emit devicesShown();
            });
    // Sent only after the handler above is connected, so the answer cannot arrive unhandled.
    sane_.ListDevices();
}

void TSetInterfaceDialog::accept() {
    // With no current row nothing is saved. A failed save is only logged; the dialog still closes
    // as accepted.
    if (QListWidgetItem* item = list_->currentItem()) {
        const AtomicWriteResult saved =
            SaveScannerDevice(configDirectory_, item->data(Qt::UserRole).toString());
        if (!saved.ok && log_) log_(kTwainInterfaceProblem + QStringLiteral(": ") + saved.error);
    }
    QDialog::accept();
}

TScanDialog::TScanDialog(SaneThread& sane, const ScanDialogChoice& defaults, QWidget* parent)
    : QDialog(parent), sane_(sane), model_(defaults) {
    setWindowTitle(QStringLiteral("Set Size and Scan"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    device_ = new QComboBox;
    feeder_ = new QCheckBox(QStringLiteral("&Use ADF"));
    feeder_->setChecked(defaults.useFeeder);
    duplex_ = new QCheckBox(QStringLiteral("Both sides (duplex)"));
    duplex_->setChecked(defaults.duplex);
    // Duplex stays disabled until the device's options show that it exists.
    duplex_->setEnabled(false);
    colour_ = new QComboBox;
    // If no choice matches defaults.outputBits, the first entry becomes current when it is added
    // and stays current.
    for (const ColourChoice& c : ScanColourChoices()) {
        colour_->addItem(c.caption, c.outputBits);
        if (c.outputBits == defaults.outputBits) colour_->setCurrentIndex(colour_->count() - 1);
    }
    resolution_ = new QSpinBox;
    // setValue clamps to this range, so a default of 2400 shows as 1200.
    resolution_->setRange(50, 1200);
    resolution_->setSuffix(QStringLiteral(" dpi"));
    resolution_->setValue(defaults.resolution);
    form->addRow(QStringLiteral("Scanner"), device_);
    form->addRow(QStringLiteral("Source"), feeder_);
    form->addRow(QString(), duplex_);
    form->addRow(QStringLiteral("Mode"), colour_);
    form->addRow(QStringLiteral("Resolution"), resolution_);
    form->addRow(QStringLiteral("Page size"), new QLabel(ScanDialogModel::PageSizeText()));
    layout->addLayout(form);
    status_ = new QLabel(QStringLiteral("Reading the scanner's options..."));
    status_->setObjectName(QStringLiteral("ScanDialogStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    othersPanel_ = new QWidget;
    othersForm_ = new QFormLayout(othersPanel_);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(othersPanel_);
    // Room for several of the device's options at once; without it the dialog opens at the
    // size of its first rows, showing two options and cutting off the device's name.
    scroll->setMinimumHeight(260);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->addButton(QStringLiteral("Scan"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The controls write straight into the model, which holds the choice the dialog returns.
    connect(feeder_, &QCheckBox::toggled, this, [this](bool on) { model_.SetUseFeeder(on); });
    connect(duplex_, &QCheckBox::toggled, this, [this](bool on) { model_.SetDuplex(on); });
    connect(colour_, &QComboBox::currentIndexChanged, this,
            [this](int) { model_.SetOutputBits(colour_->currentData().toInt()); });
    connect(resolution_, &QSpinBox::valueChanged, this, [this](int dpi) { model_.SetResolution(dpi); });
    connect(&sane_, &SaneThread::devicesListed, this,
            [this](const QList<SaneDeviceInfo>& devices, const QString& error) {
                // Signals are blocked while refilling so that clearing and adding items do not
                // fire the device-change handler below and start an option read for every entry.
                device_->blockSignals(true);
                device_->clear();
                for (const SaneDeviceInfo& d : devices) {
                    device_->addItem(d.Label(), d.name);
                    // If the model's device is not listed, the first entry, made current when it
                    // was added, is used instead.
                    if (d.name == model_.Choice().device) device_->setCurrentIndex(device_->count() - 1);
                }
                device_->blockSignals(false);
                if (devices.isEmpty()) {
                    status_->setText(kTwainInterfaceProblem + QStringLiteral("\n") +
                                     (error.isEmpty() ? QStringLiteral("No scanner was found.") : error));
                    return;
                }
                const QString name = device_->currentData().toString();
                // This can replace the model's device, and that clears the option values kept for
                // the old one.
                model_.SetDevice(name);
                sane_.ReadOptions(name);
            });
    // An operator's device change clears the kept options in the model and reads the new device's
    // options; ShowOptions rebuilds the form when they arrive.
    connect(device_, &QComboBox::currentIndexChanged, this, [this](int) {
        model_.SetDevice(device_->currentData().toString());
        status_->setText(QStringLiteral("Reading the scanner's options..."));
        sane_.ReadOptions(model_.Choice().device);
    });
    connect(&sane_, &SaneThread::optionsRead, this, &TScanDialog::ShowOptions);
    connect(&sane_, &SaneThread::optionSet, this,
            [this](const QString& name, bool ok, bool, const QString& error) {
                // Only failures are shown; a successful set leaves the status text unchanged.
                if (!ok) status_->setText(name + QStringLiteral(": ") + error);
            });
    sane_.ListDevices();
}

QWidget* TScanDialog::OptionEditor(const QString& name) const {
    // Editors are found by the "option:" + name object name that ShowOptions gives them.
    return othersPanel_->findChild<QWidget*>(QStringLiteral("option:") + name);
}

void TScanDialog::ShowOptions(const QString& device, const QList<SaneOptionInfo>& options,
                              const QString& error) {
    if (!error.isEmpty()) {
        status_->setText(kTwainInterfaceProblem + QStringLiteral("\n") + error);
        return;
    }
    // The device check comes after the error check, so an error for any device still shows.
    if (device != model_.Choice().device) return; // an answer for a device no longer chosen
    // Apply what the operator chose before, once, as the device's values.
    static const char* const kApplied = "pvApplied";
    // A dynamic property on the dialog makes this pass run once per dialog. Kept values are sent
    // only for options that have an editor and a different current value on the device. A later
    // answer falls through to build the form.
    if (!property(kApplied).toBool()) {
        setProperty(kApplied, true);
        bool any = false;
        for (const auto& [name, value] : model_.Choice().options)
            for (const SaneOptionInfo& o : options)
                if (o.name == name && ScanDialogModel::EditorFor(o) != ScanDialogModel::Editor::None &&
                    o.value != value) {
                    sane_.SetOption(device, name, value);
                    any = true;
                }
        if (any) return; // the device answers with its options again
    }
    // The model takes the device's current values for kept names, so an inexact value the device
    // rounded becomes the kept one.
    model_.SetOptions(device, options);
    feeder_->setEnabled(model_.FeederAvailable());
    duplex_->setEnabled(model_.DuplexAvailable());
    if (!model_.DuplexAvailable()) duplex_->setChecked(false);
    // removeRow deletes each row's widgets along with the row, so old editors do not pile up in
    // the panel.
    while (othersForm_->rowCount() > 0)
        othersForm_->removeRow(0);
    for (const SaneOptionInfo& o : model_.OtherOptions())
        if (QWidget* editor = EditorFor(o)) {
            editor->setObjectName(QStringLiteral("option:") + o.name);
            editor->setToolTip(o.description);
            othersForm_->addRow(o.title.isEmpty() ? o.name : o.title, editor);
        }
    // For example "scanner1: 3 further options".
    status_->setText(QStringLiteral("%1: %2 further options").arg(device).arg(model_.OtherOptions().size()));
    emit optionsShown();
}

QWidget* TScanDialog::EditorFor(const SaneOptionInfo& o) {
    const QString device = model_.Choice().device;
    const QString name = o.name;
    // The device and name are captured when the editor is built. A value equal to the one the
    // model already keeps for that name is not sent again. Otherwise it is recorded in the model
    // first and then sent.
    const auto send = [this, device, name](const QVariant& value) {
        for (const auto& [n, v] : model_.Choice().options)
            if (n == name && v == value) return; // already on the device
        model_.SetOptionValue(name, value);
        sane_.SetOption(device, name, value);
    };
    switch (ScanDialogModel::EditorFor(o)) {
    case ScanDialogModel::Editor::Check: {
        auto* box = new QCheckBox;
        box->setChecked(o.value.toBool());
        connect(box, &QCheckBox::toggled, this, [send](bool on) { send(on); });
        return box;
    }
    case ScanDialogModel::Editor::Number: {
        // Fixed options get a two-decimal double spin box limited to the constraint's range, and
        // use the quantum as the step when it is positive. Both spin boxes send only on
        // editingFinished, not on every step.
        if (o.type == SaneOptionInfo::Type::Fixed) {
            auto* spin = new QDoubleSpinBox;
            spin->setDecimals(2);
            spin->setRange(o.constraint.min, o.constraint.max);
            if (o.constraint.quant > 0) spin->setSingleStep(o.constraint.quant);
            spin->setValue(o.value.toDouble());
            connect(spin, &QDoubleSpinBox::editingFinished, this, [spin, send] { send(spin->value()); });
            return spin;
        }
        auto* spin = new QSpinBox;
        spin->setRange(int(o.constraint.min), int(o.constraint.max));
        if (o.constraint.quant > 0) spin->setSingleStep(int(o.constraint.quant));
        // The integer spin box shows the value rounded to the nearest whole number, 2.6 as 3, and
        // sends its value as a double.
        spin->setValue(int(std::lround(o.value.toDouble())));
        connect(spin, &QSpinBox::editingFinished, this, [spin, send] { send(double(spin->value())); });
        return spin;
    }
    case ScanDialogModel::Editor::List: {
        auto* box = new QComboBox;
        // String lists are matched by text. Word lists store each number as item data and select
        // the item equal to the current value, if there is one.
        if (o.type == SaneOptionInfo::Type::String) {
            box->addItems(o.constraint.strings);
            box->setCurrentText(o.value.toString());
            connect(box, &QComboBox::textActivated, this, [send](const QString& text) { send(text); });
        } else {
            for (double w : o.constraint.words) {
                box->addItem(QString::number(w), w);
                if (w == o.value.toDouble()) box->setCurrentIndex(box->count() - 1);
            }
            connect(box, &QComboBox::activated, this, [box, send](int) { send(box->currentData()); });
        }
        return box;
    }
    case ScanDialogModel::Editor::None:
        break;
    }
    // Options without an editor get no widget, and ShowOptions adds no row for them.
    return nullptr;
}

} // namespace pv
