/*
 * Keeps the window's entry list, selection and view order apart from any widget. ShowReference and
 * ShowEntries replace the entries through ClearImages, then FillList sorts them and moves the
 * selection. The navigation and status methods read the same entries_ and selected_. Each change
 * of the list passes the image-ID text to the callback set with SetListChanged, when one is set.
 */
#include "ImageWindowModel.h"

#include "ViewerRules.h"

namespace pv {

QString ImageWindowModel::ShowReference(const QString& reference) {
    // With an alternate name set, a reference with no files of its own lists this alternate image
    // from the first store folder, when it exists there, instead of nothing.
    if (list_.AlternateImageName().isEmpty()) list_.SetAlternateImageName(QStringLiteral("noimage.tif"));
    ClearImages();
    refusal_.clear();
    for (const QString& part : SplitReferences(reference)) {
        QList<TImageListRecord> found;
        list_.BuildImageList(found, part);
        // BuildImageList resets its refusal on each call, so this reads the refusal of this part
        // only. A later refused part overwrites an earlier one, and a refused part adds no
        // entries.
        if (!list_.LastRefusal().isEmpty()) {
            refusal_ = list_.LastRefusal();
            continue;
        }
        entries_.append(found);
    }
    FillList(true);
    return refusal_;
}

void ImageWindowModel::ClearImages() {
    entries_.clear();
    selected_ = -1;
    Notify();
}

void ImageWindowModel::ShowEntries(QList<TImageListRecord> entries) {
    ClearImages();
    refusal_.clear();
    entries_ = std::move(entries);
    FillList(true);
}

void ImageWindowModel::FillList(bool selectNext) {
    // The caption is read before sorting because the index changes with the order; after the sort
    // the first entry with the same caption is selected again. Example: the selected caption moves
    // from index 2 to index 0, so selected_ becomes 0, and with selectNext the entry at 1 is then
    // selected.
    const QString remembered = SelectedEntry() ? SelectedEntry()->Caption : QString();
    SortEntries(entries_, viewOrder_);
    selected_ = -1;
    for (int i = 0; i < Count(); ++i)
        if (!remembered.isEmpty() && entries_[i].Caption == remembered) {
            selected_ = i;
            break;
        }
    Notify();
    if (selectNext) NextFile();
}

void ImageWindowModel::SetViewOrder(int order) {
    viewOrder_ = order;
    FillList(false);
}

QStringList ImageWindowModel::Captions() const {
    QStringList captions;
    for (const TImageListRecord& r : entries_)
        captions.append(r.Caption);
    return captions;
}

const TImageListRecord* ImageWindowModel::SelectedEntry() const {
    return selected_ >= 0 && selected_ < Count() ? &entries_[selected_] : nullptr;
}

int ImageWindowModel::FindImage(const QString& reference) const {
    bool number = false;
    const int index = reference.trimmed().toInt(&number);
    // A numeric reference never falls back to a caption match: "7" with five entries gives -1.
    if (number) return index >= 0 && index < Count() ? index : -1;
    for (int i = 0; i < Count(); ++i)
        if (entries_[i].Caption.compare(reference, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool ImageWindowModel::NextFile() {
    if (selected_ < 0) {
        if (Count() == 0) return false;
        selected_ = 0;
        return true;
    }
    // At the last entry the selection stays, and false tells the caller nothing moved.
    if (selected_ + 1 > Count() - 1) return false;
    ++selected_;
    return true;
}

bool ImageWindowModel::PreviousFile() {
    if (selected_ - 1 < 0) return false;
    --selected_;
    return true;
}

std::array<QString, 6> ImageWindowModel::StatusTexts() const {
    const TImageListRecord* r = SelectedEntry();
    if (!r) return {};
    return {QStringLiteral("Page %1 of %2").arg(selected_ + 1).arg(Count()),
            QStringLiteral("Doc. Type: %1").arg(r->DocumentPart),
            QStringLiteral("Scanner: %1").arg(r->Scanner),
            QStringLiteral("Scanned: %1").arg(ScanTimeText(r->Stamp)),
            QStringLiteral("File Created: %1").arg(r->FileTime),
            QStringLiteral("File Name: %1").arg(r->Folder + r->FileName)};
}

QString ImageWindowModel::ImageIds() const {
    return ImageIdsText(Captions());
}

void ImageWindowModel::Notify() {
    if (notify_) notify_(ImageIds());
}

} // namespace pv
