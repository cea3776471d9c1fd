#pragma once
// "Select Domain Groups": a sorted check list of the domain groups, "OK" and "Cancel". A thin
// view over DomainGroupSelection, which keeps the list and its check marks for the whole run.

#include "DomainGroups.h"

#include <QDialog>

class QListWidget;

namespace pv {

class TfrmSelectGroupDlg : public QDialog {
    Q_OBJECT
public:
    TfrmSelectGroupDlg(DomainGroupSelection& selection, QWidget* parent = nullptr);
    // Shows the entries and check marks of the selection (after it was filled).
    void ShowSelection();

private:
    void accept() override;
    void reject() override;

    DomainGroupSelection& selection_;
    QListWidget* list_ = nullptr;
};

} // namespace pv
