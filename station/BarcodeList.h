#pragma once
// The Barcodes dialog without its window: the shared list of barcodes that "Edit List" opens
// on the candidates of the problem shown, and the rules by which the operator adds and removes
// entries. Its OK hands the list back to the fix (TProblemFix::ApplyBarcodeList).
#include "BcodeExtra.h"

#include <QString>
#include <QStringList>

namespace pv {

struct setupinformation;

class TBarcodeListModel {
public:
    explicit TBarcodeListModel(const setupinformation& setup);

    // Fills the list with `entries` (duplicates ignored), sorted; the edit box is cleared.
    void Open(const QStringList& entries);

    struct AddResult {
        bool added = false;
        QString message; // shown with kAddErrorCaption; empty when there is nothing to say
    };
    static inline const QString kAddErrorCaption = QStringLiteral("Add Barcode - Error");

    // "&Add": the characters / \ : * ? " < > | and the blanks around the text are dropped; an
    // empty text does nothing. A text shorter than the Digits Range minimum (a first "!" not
    // counted) is too short. A text beginning with "!" is added as it is; any other one when the
    // entity or the allowed patterns accept it, or when it is a number no longer than the
    // Digits Range maximum. The added entry is selected and copied into the edit box.
    AddResult Add(const QString& text);
    // "&Remove": the selected entry goes; the entry at its place (or the last) is selected.
    void Remove();
    // A click on an entry: selected and copied into the edit box.
    void Select(int index);

    const QStringList& Entries() const { return entries_; }
    int Selected() const { return selected_; }
    const QString& EditText() const { return editText_; }

private:
    const setupinformation& setup_;
    TBcodeExtra patterns_;
    QStringList entries_;
    int selected_ = -1;
    QString editText_;
};

} // namespace pv
