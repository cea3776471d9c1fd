/*
 * Builds the two Qt views over the problem-fixing state. ProblemFixPanel shows what TProblemFix
 * holds and passes button presses, combo choices, Return and focus-out back to it. TBarcodeListDlg
 * edits a barcode list through TBarcodeListModel. Each action calls the model or the fix, and then
 * Refresh rebuilds the widgets from it. The fix drives the panel through its changed,
 * focusRequested, message and editListRequested signals, and the panel's refreshing_ flag keeps
 * its own redraws from being sent back as user input.
 */
#include "ProblemView.h"

#include "SetupInformation.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pv {

TBarcodeListDlg::TBarcodeListDlg(const setupinformation& setup, const QStringList& entries, QWidget* parent)
    : QDialog(parent), model_(setup) {
    setObjectName(QStringLiteral("BarcodeListDlg"));
    setWindowTitle(QStringLiteral("Barcodes"));
    auto* layout = new QVBoxLayout(this);
    edit_ = new QLineEdit;
    edit_->setObjectName(QStringLiteral("BCodeEdit"));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("BCodeList"));
    messageLabel_ = new QLabel;
    auto* add = new QPushButton(QStringLiteral("&Add"));
    auto* remove = new QPushButton(QStringLiteral("&Remove"));
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(edit_, 1);
    editRow->addWidget(add);
    editRow->addWidget(remove);
    layout->addLayout(editRow);
    layout->addWidget(list_, 1);
    layout->addWidget(messageLabel_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Buttons in a QDialog are auto-default, so these three are taken out of that. Return typed in
    // the edit box is then not taken as a press of Add, Remove or OK.
    add->setAutoDefault(false);
    remove->setAutoDefault(false);
    ok->setAutoDefault(false);

    // The model is loaded before the first Refresh, which fills the list and the edit box from it.
    model_.Open(entries);
    Refresh();
    connect(add, &QPushButton::clicked, this, &TBarcodeListDlg::Add);
    // Return adds the typed text and then selects it, so the next barcode can be typed straight
    // over it.
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        Add();
        edit_->selectAll();
        edit_->setFocus();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        model_.Remove();
        Refresh();
    });
    // A clicked row becomes the model's selection and its text is copied into the edit box. Remove
    // is given no row, and this Select is the only place a row is passed to the model.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        model_.Select(list_->row(item));
        edit_->setText(model_.EditText());
    });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// A non-empty message means the text was refused. It is shown in a modal error box and nothing is
// refreshed, so the typed text stays for correction. With no message, the list is rebuilt only
// when added is set.
void TBarcodeListDlg::Add() {
    const TBarcodeListModel::AddResult result = model_.Add(edit_->text());
    if (!result.message.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, TBarcodeListModel::kAddErrorCaption, result.message,
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("AddBarcodeError"));
        box.exec();
        return;
    }
    if (result.added) Refresh();
}

// Rebuilds the list from the model on each call and restores the model's selected row when there
// is one (below 0 means none). It then puts the model's edit text in the box.
void TBarcodeListDlg::Refresh() {
    list_->clear();
    list_->addItems(model_.Entries());
    if (model_.Selected() >= 0) list_->setCurrentRow(model_.Selected());
    edit_->setText(model_.EditText());
}

// Lays out the action buttons, the name, page number and document type groups and the problem
// label, then wires each control to the fix. The closing Refresh fills them from the fix's current
// state.
ProblemFixPanel::ProblemFixPanel(TProblemFix& fix, const setupinformation& setup, QWidget* parent)
    : QWidget(parent), fix_(fix), setup_(setup) {
    setObjectName(QStringLiteral("FixPanel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QVBoxLayout;
    skip_ = new QPushButton(style()->standardIcon(QStyle::SP_MediaSkipForward), QStringLiteral("Skip"));
    skip_->setObjectName(QStringLiteral("SkipButton"));
    delete_ = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Delete"));
    delete_->setObjectName(QStringLiteral("DeleteButton"));
    exit_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Exit"));
    exit_->setObjectName(QStringLiteral("Exitbutton"));
    for (QPushButton* b : {skip_, delete_, exit_})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    nameBox_ = new QGroupBox(QStringLiteral("Specify Image Name"));
    nameBox_->setObjectName(QStringLiteral("bcodeBox"));
    auto* nameLayout = new QVBoxLayout(nameBox_);
    newBarCode_ = new QComboBox;
    newBarCode_->setObjectName(QStringLiteral("NewBarCode"));
    newBarCode_->setEditable(true);
    // NoInsert keeps typed text out of the item list, so the items come only from the fix's
    // candidates during Refresh.
    newBarCode_->setInsertPolicy(QComboBox::NoInsert);
    newBarCode_->setMinimumWidth(180);
    // The filter lets eventFilter catch Return in this combo and pass it to the fix.
    newBarCode_->installEventFilter(this);
    auto* nameButtons = new QHBoxLayout;
    auto* editList = new QPushButton(QStringLiteral("Edit List"));
    auto* accept = new QPushButton(QStringLiteral("Accept"));
    accept->setObjectName(QStringLiteral("AcceptBarcodeButton"));
    nameButtons->addWidget(editList);
    nameButtons->addWidget(accept);
    nameLayout->addWidget(newBarCode_);
    nameLayout->addLayout(nameButtons);
    layout->addWidget(nameBox_);

    pageGroup_ = new QGroupBox(QStringLiteral("Page Number"));
    pageGroup_->setObjectName(QStringLiteral("PageNumberGroup"));
    auto* pageLayout = new QVBoxLayout(pageGroup_);
    pageCombo_ = new QComboBox;
    pageCombo_->setObjectName(QStringLiteral("PageNumberCombo"));
    pageCombo_->setEditable(true);
    acceptPage_ = new QPushButton(QStringLiteral("Accept"));
    acceptPage_->setObjectName(QStringLiteral("AcceptPageNumberBtn"));
    pageLayout->addWidget(pageCombo_);
    pageLayout->addWidget(acceptPage_);
    layout->addWidget(pageGroup_);

    documentGroup_ = new QGroupBox(QStringLiteral("Specify Document Type"));
    documentGroup_->setObjectName(QStringLiteral("DocumentTypeGroup"));
    auto* documentLayout = new QVBoxLayout(documentGroup_);
    documentTypes_ = new QComboBox;
    documentTypes_->setObjectName(QStringLiteral("cbDocumentTypes"));
    documentTypes_->setEditable(true);
    documentTypes_->setInsertPolicy(QComboBox::NoInsert);
    documentTypes_->setMinimumWidth(200);
    documentTypes_->installEventFilter(this);
    acceptDocument_ = new QPushButton(QStringLiteral("Accept"));
    acceptDocument_->setObjectName(QStringLiteral("AcceptDocumentBtn"));
    documentLayout->addWidget(documentTypes_);
    documentLayout->addWidget(acceptDocument_);
    layout->addWidget(documentGroup_);

    problemTypeLabel_ = new QLabel;
    problemTypeLabel_->setObjectName(QStringLiteral("ProblemTypeLabel"));
    problemTypeLabel_->setWordWrap(true);
    QFont big = problemTypeLabel_->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    problemTypeLabel_->setFont(big);
    problemTypeLabel_->setMinimumWidth(220);
    layout->addWidget(problemTypeLabel_, 1);

    connect(skip_, &QPushButton::clicked, &fix_, &TProblemFix::Skip);
    connect(delete_, &QPushButton::clicked, &fix_, [this] { fix_.Delete(); });
    connect(exit_, &QPushButton::clicked, &fix_, &TProblemFix::Exit);
    connect(editList, &QPushButton::clicked, this, &ProblemFixPanel::EditList);
    // The typed text is pushed to the fix first because it need not have gone through
    // textActivated. Accept then acts on it.
    connect(accept, &QPushButton::clicked, this, [this] {
        fix_.SetText(newBarCode_->currentText());
        fix_.Accept();
        Refresh();
    });
    // The refreshing_ check keeps the item changes Refresh makes out of the fix.
    connect(newBarCode_, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!refreshing_) fix_.SetText(text);
    });
    connect(documentTypes_, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!refreshing_) fix_.SetDocumentTypeText(text);
    });
    // Accepting the document type also accepts the name. The type is set and accepted first, then
    // the name text is set and Accept runs.
    connect(acceptDocument_, &QPushButton::clicked, this, [this] {
        fix_.SetDocumentTypeText(documentTypes_->currentText());
        fix_.AcceptDocumentType();
        fix_.SetText(newBarCode_->currentText());
        fix_.Accept();
        Refresh();
    });
    // currentTextChanged also fires when Refresh clears and fills the combo, so those changes
    // return early. A user edit stores the text and enables the page Accept button.
    connect(pageCombo_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (refreshing_) return;
        fix_.SetPageNumberText(text);
        acceptPage_->setEnabled(true);
    });
    // If the fix refuses the page number, focus goes back to the combo for correction. The panel
    // is refreshed either way.
    connect(acceptPage_, &QPushButton::clicked, this, [this] {
        if (!fix_.ConfirmPageNumber()) pageCombo_->setFocus();
        Refresh();
    });
    // The fix can change, move focus, warn or ask for the list editor on its own, and these
    // connections carry that into the panel.
    connect(&fix_, &TProblemFix::changed, this, &ProblemFixPanel::Refresh);
    connect(&fix_, &TProblemFix::focusRequested, this, &ProblemFixPanel::Focus);
    connect(&fix_, &TProblemFix::message, this, &ProblemFixPanel::ShowMessage);
    connect(&fix_, &TProblemFix::editListRequested, this, &ProblemFixPanel::EditList);
    Refresh();
}

// Return in the name combo sets the text, runs Enter and refreshes. Return in the document type
// combo only stores the text. Both keys are consumed so the combo does not handle them itself.
// Leaving the document type combo stores its text and calls LeaveDocumentTypes unless a Refresh is
// under way, and the focus-out then goes on to normal handling.
bool ProblemFixPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == newBarCode_) {
                fix_.SetText(newBarCode_->currentText());
                fix_.Enter();
                Refresh();
                return true;
            }
            if (watched == documentTypes_) {
                fix_.SetDocumentTypeText(documentTypes_->currentText());
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && watched == documentTypes_) {
        if (!refreshing_) {
            fix_.SetDocumentTypeText(documentTypes_->currentText());
            fix_.LeaveDocumentTypes();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProblemFixPanel::Refresh() {
    // refreshing_ stays set for the whole rebuild, so the handlers above ignore the signals that
    // clear, addItems and setEditText emit.
    refreshing_ = true;
    nameBox_->setTitle(fix_.NameCaption());
    newBarCode_->clear();
    newBarCode_->addItems(fix_.Candidates());
    // indexOf gives -1 when the text is not a candidate. Example: with candidates "A1" and "B2"
    // and text "C3", no item is selected and setEditText still shows "C3". The index is set before
    // the edit text because setting the index of an editable combo replaces its edit text.
    const int index = static_cast<int>(fix_.Candidates().indexOf(fix_.Text()));
    newBarCode_->setCurrentIndex(index);
    newBarCode_->setEditText(fix_.Text());
    documentGroup_->setVisible(fix_.DocumentTypesShown());
    documentTypes_->clear();
    documentTypes_->addItems(fix_.DocumentTypeItems());
    documentTypes_->setCurrentIndex(
        static_cast<int>(fix_.DocumentTypeItems().indexOf(fix_.DocumentTypeText())));
    documentTypes_->setEditText(fix_.DocumentTypeText());
    acceptDocument_->setEnabled(fix_.AcceptDocumentEnabled());
    pageGroup_->setVisible(fix_.PageNumberShown());
    pageCombo_->clear();
    pageCombo_->addItems(fix_.PageNumberItems());
    // The page combo gets no current index, only the text the fix holds.
    pageCombo_->setEditText(fix_.PageNumberText());
    acceptPage_->setEnabled(fix_.AcceptPageNumberEnabled());
    problemTypeLabel_->setText(fix_.ProblemText());
    refreshing_ = false;
}

// Only the name combo is checked for being enabled and visible before it takes focus. The other
// two always get it.
void ProblemFixPanel::Focus(FixControl control) {
    switch (control) {
    case FixControl::NewBarCode:
        if (newBarCode_->isEnabled() && newBarCode_->isVisible()) newBarCode_->setFocus();
        break;
    case FixControl::DocumentTypes:
        documentTypes_->setFocus();
        break;
    case FixControl::PageNumber:
        pageCombo_->setFocus();
        break;
    }
}

// The dialog runs modally on the fix's list entries. Only an accepted dialog's entries go back to
// the fix, so Cancel discards every edit made in it.
void ProblemFixPanel::EditList() {
    TBarcodeListDlg dialog(setup_, fix_.BarcodeListEntries(), this);
    if (dialog.exec() == QDialog::Accepted) fix_.ApplyBarcodeList(dialog.Entries());
}

// open() shows the box window-modal and returns at once, so the caller is not blocked.
// WA_DeleteOnClose deletes the box when it is closed.
void ProblemFixPanel::ShowMessage(const QString& text) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("PageVaneNG"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("FixMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace pv
