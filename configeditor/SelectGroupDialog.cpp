/*
 * A Qt dialog that shows a DomainGroupSelection as a check list. It forwards each check mark
 * change, and the OK or Cancel outcome, to that selection, so the marks outlive each showing of
 * the dialog.
 */
#include "SelectGroupDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pv {

TfrmSelectGroupDlg::TfrmSelectGroupDlg(DomainGroupSelection& selection, QWidget* parent)
    : QDialog(parent), selection_(selection) {
    setWindowTitle(QStringLiteral("Select Domain Groups"));
    setObjectName(QStringLiteral("frmSelectGroupDlg"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("GroupList"));
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The item's row is used as the selection index, which holds because ShowSelection adds the
    // entries in selection order.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        selection_.SetChecked(list_->row(item), item->checkState() == Qt::Checked);
    });
    resize(360, 420);
}

void TfrmSelectGroupDlg::ShowSelection() {
    // Without the blocker, setCheckState would emit itemChanged while the list is rebuilt and
    // write each mark back into the selection.
    const QSignalBlocker block(list_);
    list_->clear();
    const QStringList& entries = selection_.Entries();
    for (int i = 0; i < entries.size(); ++i) {
        auto* item = new QListWidgetItem(entries[i], list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(selection_.Checked()[size_t(i)] ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmSelectGroupDlg::accept() {
    // The selection is updated before the dialog closes, so a caller reading Result after exec
    // sees this OK's result.
    selection_.Accept();
    QDialog::accept();
}

void TfrmSelectGroupDlg::reject() {
    selection_.Reject();
    QDialog::reject();
}

} // namespace pv
