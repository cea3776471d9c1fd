#pragma once
// What the image window shows, without the window: the entry list of the current
// reference in view order, the selected entry, navigation, the status texts and the
// image-ID text. The window binds its list control and status bar to it.

#include "RequestImageList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace pv {

class ImageWindowModel {
public:
    explicit ImageWindowModel(RequestImageList& list) : list_(list) {}

    // Builds the list for one reference, or several when it ends with "," (empty parts
    // skipped), and selects the first entry. Answers the reason when a reference was
    // refused (nothing is listed for it), else an empty text.
    QString ShowReference(const QString& reference);
    // Empties the list.
    void ClearImages();
    // Shows the given entries (one file opened by its path) and selects the first.
    void ShowEntries(QList<TImageListRecord> entries);

    // Sorts by the view order and selects the entry of the remembered caption; with
    // `selectNext` then moves to the next entry (the first when none is selected).
    void FillList(bool selectNext);

    int ViewOrder() const { return viewOrder_; }
    // Sets the order only; it applies at the next FillList.
    void ApplyViewOrder(int order) { viewOrder_ = order; }
    // Sets the order, re-sorts and keeps the selected entry.
    void SetViewOrder(int order);

    const QList<TImageListRecord>& Entries() const { return entries_; }
    QStringList Captions() const;
    int Count() const { return int(entries_.size()); }
    int Selected() const { return selected_; }
    const TImageListRecord* SelectedEntry() const;
    void Select(int index) { selected_ = index >= 0 && index < Count() ? index : -1; }

    // ShowImage's choice: a whole number is an index, other text an entry's caption
    // (ignoring case). -1 when nothing matches.
    int FindImage(const QString& reference) const;

    bool NextFile();
    bool PreviousFile();
    bool CanGoNext() const { return Count() >= 2 && selected_ + 1 != Count(); }
    bool CanGoPrevious() const { return Count() >= 2 && selected_ > 0; }

    // The six status texts of the selected entry (page, document type, scanner, scan time,
    // file time, file name); all empty without a selection.
    std::array<QString, 6> StatusTexts() const;

    // The image-ID text of the list.
    QString ImageIds() const;

    // Called after every change of the list with the image-ID text.
    void SetListChanged(std::function<void(const QString&)> notify) { notify_ = std::move(notify); }

    // The reason the last reference was refused, or empty.
    QString LastRefusal() const { return refusal_; }

private:
    void Notify();

    RequestImageList& list_;
    QList<TImageListRecord> entries_;
    int selected_ = -1;
    int viewOrder_ = kOrderDateOldest;
    QString refusal_;
    std::function<void(const QString&)> notify_;
};

} // namespace pv
