#pragma once
// The fix panel of the main window and the Barcodes dialog: thin views over TProblemFix and
// TBarcodeListModel. The problem image itself is shown in the main window's page view.
#include "BarcodeList.h"
#include "ProblemFix.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace pv {

// TBarcodeListDlg: caption "Barcodes", the edit box, the list and "&Add", "&Remove", "&OK",
// "&Cancel".
class TBarcodeListDlg : public QDialog {
    Q_OBJECT
public:
    TBarcodeListDlg(const setupinformation& setup, const QStringList& entries, QWidget* parent = nullptr);
    QStringList Entries() const { return model_.Entries(); }
    QLineEdit* Edit() const { return edit_; }
    QListWidget* List() const { return list_; }

private:
    void Add();
    void Refresh();

    TBarcodeListModel model_;
    QLineEdit* edit_;
    QListWidget* list_;
    QLabel* messageLabel_;
};

// FixPanel: `SkipButton`, `DeleteButton`, `Exitbutton`, "Specify Image Name" (`NewBarCode`,
// "Edit List", "Accept"), "Page Number", "Specify Document Type" and `ProblemTypeLabel`.
class ProblemFixPanel : public QWidget {
    Q_OBJECT
public:
    ProblemFixPanel(TProblemFix& fix, const setupinformation& setup, QWidget* parent = nullptr);

    // Shows what the fix holds.
    void Refresh();
    void Focus(FixControl control);
    // "Edit List": the Barcodes dialog on the candidates (modal).
    void EditList();

    QComboBox* NewBarCode() const { return newBarCode_; }
    QLabel* ProblemTypeLabel() const { return problemTypeLabel_; }
    QPushButton* SkipButton() const { return skip_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* ExitButton() const { return exit_; }
    QGroupBox* NameBox() const { return nameBox_; }
    QGroupBox* DocumentTypeGroup() const { return documentGroup_; }
    QGroupBox* PageNumberGroup() const { return pageGroup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowMessage(const QString& text);

    TProblemFix& fix_;
    const setupinformation& setup_;
    QPushButton* skip_;
    QPushButton* delete_;
    QPushButton* exit_;
    QGroupBox* nameBox_;
    QComboBox* newBarCode_;
    QGroupBox* pageGroup_;
    QComboBox* pageCombo_;
    QPushButton* acceptPage_;
    QGroupBox* documentGroup_;
    QComboBox* documentTypes_;
    QPushButton* acceptDocument_;
    QLabel* problemTypeLabel_;
    bool refreshing_ = false;
};

} // namespace pv
