/*
 * Shows one decoded page in a QLabel inside this scroll area. Load and LoadData both go through
 * Read, which replaces the image only on success, resets the turns and refits to the width.
 * DisplayedImage applies the quarter turns, and Render scales that result by zoom_ into the label.
 * fitWidth_ decides whether a resize or a turn recomputes the zoom, and SetZoom clears it.
 */
#include "ImageView.h"

#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTransform>
#include <QWheelEvent>

namespace pv {

ImageView::ImageView(QWidget* parent) : QScrollArea(parent), label_(new QLabel) {
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setBackgroundRole(QPalette::Base);
    setWidget(label_);
    // The label keeps the size Render gives it, so a larger page makes the scroll bars scroll.
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setFocusPolicy(Qt::StrongFocus);
    // A page fitted to the width is taller than the view: with the scroll bar always there,
    // its appearing never narrows the view and makes the page be scaled a second time.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

bool ImageView::Load(const QString& path, int page, QString* error) {
    QImageReader reader(path);
    if (!Read(reader, path, page, error)) return false;
    path_ = path;
    return true;
}

bool ImageView::LoadData(const QByteArray& data, QString* error) {
    // QBuffer needs a mutable array. The copy lives until the page is decoded inside Read.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!Read(reader, QStringLiteral("the memory copy"), 0, error)) return false;
    // With no path, ShowPage refuses to change pages of a memory image.
    path_.clear();
    return true;
}

bool ImageView::Read(QImageReader& reader, const QString& path, int page, QString* error) {
    reader.setDecideFormatFromContent(true);
    // Formats that report no count still count as one page.
    const int count = std::max(1, reader.imageCount());
    if (page > 0 && !reader.jumpToImage(page)) {
        if (error) *error = QStringLiteral("page %1 of \"%2\" cannot be read").arg(page + 1).arg(path);
        return false;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (error) *error = QStringLiteral("\"%1\" cannot be read: %2").arg(path, reader.errorString());
        return false;
    }
    // State changes only after a successful read, so a failed load keeps the previous page shown.
    image_ = std::move(image);
    page_ = page;
    pageCount_ = count;
    turns_ = 0;
    FitToWidth();
    return true;
}

bool ImageView::ShowPage(int page) {
    if (path_.isEmpty() || page < 0 || page >= pageCount_) return false;
    return Load(path_, page);
}

void ImageView::Clear() {
    image_ = QImage();
    path_.clear();
    pageCount_ = page_ = turns_ = 0;
    label_->clear();
    label_->resize(0, 0);
}

QImage ImageView::DisplayedImage() const {
    if (turns_ == 0 || image_.isNull()) return image_;
    // For example, three turns rotate by 270 degrees. On odd turns width and height swap.
    return image_.transformed(QTransform().rotate(90.0 * turns_));
}

void ImageView::SetZoom(double percent) {
    fitWidth_ = false;
    zoom_ = std::clamp(percent, 1.0, 1600.0);
    Render();
}

void ImageView::FitToWidth() {
    fitWidth_ = true;
    const QImage shown = DisplayedImage();
    if (shown.isNull()) return;
    const int width = std::max(1, viewport()->width());
    // For example, an 800-pixel viewport and a 2400-pixel-wide page give a zoom of 33.33.
    zoom_ = width * 100.0 / shown.width();
    Render();
}

void ImageView::TurnClockwise() {
    turns_ = (turns_ + 1) % 4;
    if (fitWidth_)
        FitToWidth();
    else
        Render();
}

void ImageView::Render() {
    const QImage shown = DisplayedImage();
    if (shown.isNull()) return;
    // That 2400 x 3300 page at 33.33 percent becomes 800 x 1100. The minimum of 1 avoids an empty
    // size at tiny zooms.
    const QSize size(std::max(1, int(shown.width() * zoom_ / 100.0)),
                     std::max(1, int(shown.height() * zoom_ / 100.0)));
    label_->setPixmap(
        QPixmap::fromImage(shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    label_->resize(size);
}

void ImageView::wheelEvent(QWheelEvent* event) {
    // One notch down gives -120, so steps is -1 and the scroll value rises by kWheelStep.
    const int steps = event->angleDelta().y() / 120;
    // Wheel down moves the picture up: the view shows what lies below.
    verticalScrollBar()->setValue(verticalScrollBar()->value() - steps * kWheelStep);
    event->accept();
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (fitWidth_ && HasImage()) FitToWidth();
}

void ImageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape is consumed here. Other keys fall through to the scroll area's own scrolling.
        emit EscapePressed();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

} // namespace pv
