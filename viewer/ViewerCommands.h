#pragma once
// The commands other programs give the viewer, whichever way they arrive (D-Bus methods,
// property writes, macros, the main window's own buttons): the search field, Show Images,
// ShowImage, Reset, List, Hide, and the image-ID text they keep up to date.

#include "TDetachedImageForm.h"
#include "ViewerRules.h"

#include <QObject>
#include <QString>

#include <functional>

namespace pv {

class ViewerCommands : public QObject {
    Q_OBJECT
public:
    explicit ViewerCommands(TDetachedImageForm& window, QObject* parent = nullptr);

    QString SearchField() const { return searchField_; }
    void SetSearchField(const QString& text);
    // A value poked or linked in: cleaned first.
    void Poke(const QString& text) { SetSearchField(CleanReference(text)); }

    QString ImageIds() const { return imageIds_; }
    bool SearchFieldRed() const { return red_; }

    // Show Images: lists the search field's reference and shows the window when it found
    // something; the field turns red when it found nothing. Answers the reason when the
    // reference was refused.
    QString ShowImages();
    // Search(reference): a non-empty reference becomes the search field, then Show Images.
    QString Search(const QString& reference);
    // Selects an entry by index or caption and shows the window.
    void ShowImage(const QString& reference);
    void Reset();
    void List();
    void Hide();
    // Runs macro lines; answers the reason of a refused SEARCH (the other lines still run).
    QString Execute(const QString& macros);

    // Called before every Show Images (the main window adds its page's path once).
    void SetBeforeShow(std::function<void()> before) { beforeShow_ = std::move(before); }

    TDetachedImageForm& Window() { return window_; }

signals:
    void SearchFieldChanged(const QString& text);
    void ImageIdsChanged(const QString& ids);
    void SearchFieldRedChanged(bool red);

private:
    void SetImageIds(const QString& ids);
    void SetRed(bool red);

    TDetachedImageForm& window_;
    QString searchField_;
    QString imageIds_;
    bool red_ = false;
    bool windowShownOnce_ = false;
    std::function<void()> beforeShow_;
};

} // namespace pv
