#pragma once
// The scanning windows, thin views over the SANE thread and ScanDialogModel:
// "Set Interface" (the scanner this station uses) and the scan dialog ("Set Size and
// Scan"). Neither waits on the scanner: lists and options arrive by signals.
#include "ScanDialogModel.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QListWidget;
class QSpinBox;

namespace pv {

class SaneThread;

class TSetInterfaceDialog : public QDialog {
    Q_OBJECT
public:
    TSetInterfaceDialog(SaneThread& sane, QString configDirectory, std::function<void(const QString&)> log,
                        QWidget* parent = nullptr);
    QListWidget* DeviceList() const { return list_; }
    QLabel* StatusLabel() const { return status_; }
    void accept() override;

signals:
    void devicesShown();

private:
    SaneThread& sane_;
    QString configDirectory_;
    std::function<void(const QString&)> log_;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

class TScanDialog : public QDialog {
    Q_OBJECT
public:
    TScanDialog(SaneThread& sane, const ScanDialogChoice& defaults, QWidget* parent = nullptr);
    const ScanDialogChoice& Choice() const { return model_.Choice(); }
    QComboBox* DeviceBox() const { return device_; }
    QCheckBox* FeederBox() const { return feeder_; }
    QCheckBox* DuplexBox() const { return duplex_; }
    QComboBox* ColourBox() const { return colour_; }
    QSpinBox* ResolutionBox() const { return resolution_; }
    // The editor of the device's option `name`, if it is shown.
    QWidget* OptionEditor(const QString& name) const;

signals:
    void optionsShown();

private:
    void ShowOptions(const QString& device, const QList<SaneOptionInfo>& options, const QString& error);
    QWidget* EditorFor(const SaneOptionInfo& option);

    SaneThread& sane_;
    ScanDialogModel model_;
    QComboBox* device_ = nullptr;
    QCheckBox* feeder_ = nullptr;
    QCheckBox* duplex_ = nullptr;
    QComboBox* colour_ = nullptr;
    QSpinBox* resolution_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* othersPanel_ = nullptr;
    QFormLayout* othersForm_ = nullptr;
};

} // namespace pv
