/*
 * TBarcodeListModel keeps a sorted list of barcode texts without duplicates, one selection and the
 * edit box text. It checks what the operator adds against the setup's Digits Range and its entity
 * and allowed patterns. The patterns are loaded into patterns_ once, at construction, as lists A
 * and B.
 */
#include "BarcodeList.h"

#include "SetupInformation.h"
#include "StringManip.h"

#include <algorithm>

namespace pv {

namespace {

// Characters stripped from any typed text before it is checked.
const QString kRemovedCharacters = QStringLiteral("/\\:*?\"<>|");

} // namespace

TBarcodeListModel::TBarcodeListModel(const setupinformation& setup) : setup_(setup) {
    patterns_.SetListA(setup_.entityValidation.toLatin1().toStdString());
    patterns_.SetListB(setup_.allowedValidation.toLatin1().toStdString());
}

void TBarcodeListModel::Open(const QStringList& entries) {
    entries_ = entries;
    entries_.removeDuplicates();
    std::sort(entries_.begin(), entries_.end());
    selected_ = -1;
    editText_.clear();
}

TBarcodeListModel::AddResult TBarcodeListModel::Add(const QString& typed) {
    const QString text = StripChars(typed, kRemovedCharacters).trimmed();
    if (text.isEmpty()) return {};
    // A leading "!" forces the text in without pattern or number checks. The "!" stays in the
    // entry but is not counted in its length.
    const bool forced = text.startsWith(QLatin1Char('!'));
    const qsizetype length = forced ? text.size() - 1 : text.size();
    if (length < setup_.digitsRange.minimum)
        return {false, QStringLiteral("Barcode number or Label too short.")};
    bool accepted = forced;
    const std::string latin = text.toLatin1().toStdString();
    // The entity list (1) is tried first, then the allowed list (2). A list whose pattern text is
    // blank is skipped, not matched.
    if (!accepted && !setup_.entityValidation.trimmed().isEmpty())
        accepted = patterns_.MatchPatterns(latin, 1);
    if (!accepted && !setup_.allowedValidation.trimmed().isEmpty())
        accepted = patterns_.MatchPatterns(latin, 2);
    if (!accepted) {
        bool number = false;
        // A text that is not a number fails here. A number passes when its full length, sign or
        // point included, is at most the maximum. Example: with maximum 6, "123456" passes and
        // "1234567" is too long.
        text.toDouble(&number);
        if (!number) {
            const QString friendly =
                setup_.friendlyEntityName.isEmpty() ? QStringLiteral("barcode") : setup_.friendlyEntityName;
            return {false, QStringLiteral("The code entered is not a suitable ") + friendly};
        }
        if (text.size() > setup_.digitsRange.maximum)
            return {false, QStringLiteral("Barcode number too Long.")};
    }
    // An entry that is already there is not added twice, but it still becomes the selection.
    if (!entries_.contains(text)) {
        entries_ << text;
        std::sort(entries_.begin(), entries_.end());
    }
    selected_ = static_cast<int>(entries_.indexOf(text));
    editText_ = text;
    return {true, {}};
}

void TBarcodeListModel::Remove() {
    if (selected_ < 0 || selected_ >= entries_.size()) return;
    entries_.removeAt(selected_);
    // Removing the last entry selects the new last one. Removing the only entry leaves no
    // selection (-1) and an empty edit box.
    if (selected_ >= entries_.size()) selected_ = static_cast<int>(entries_.size()) - 1;
    editText_ = selected_ >= 0 ? entries_[selected_] : QString();
}

void TBarcodeListModel::Select(int index) {
    // An index out of range, -1 included, is ignored and the current selection stays.
    if (index < 0 || index >= entries_.size()) return;
    selected_ = index;
    editText_ = entries_[index];
}

} // namespace pv
