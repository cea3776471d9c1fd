/*
 * Shows one page of a file in a scroll area. ReadPage chooses the route: one-bit TIFF pages are
 * copied as bits, other TIFF pages come through the imaging library as PNG, and other files come
 * through QImageReader. LoadFile and ShowPage keep the page in page_. Every change goes through
 * the PageViewModel and then Render, which scales the turned page into the label, updates the tool
 * actions and emits Changed. Fit methods measure the viewport and let the model set the scale, and
 * Report turns a refusal into ScaleFailed. Mouse, wheel and tool bar input map onto the same model
 * calls.
 */
#include "PageView.h"

#include "ImagingLibrary.h"
#include "PageIO.h"
#include "PageShrink.h"

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QTransform>
#include <QWheelEvent>

#include <cstring>
#include <iterator>

namespace pv {

namespace {

// The magnifier the view shows while a press will zoom in: a lens and its handle.
QCursor MagnifierCursor() {
    // A transparent 24-pixel pixmap with a half-transparent white lens and a thick handle to the
    // lower right. The hot spot (8, 8) lies near the lens centre.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawEllipse(QRectF(2, 2, 13, 13));
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(QPointF(14, 14), QPointF(22, 22));
    p.end();
    return QCursor(pixmap, 8, 8);
}

// Any button other than left, right and middle becomes Other, for which MouseReleaseAction gives
// None.
MouseButton ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return MouseButton::Left;
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        return MouseButton::Other;
    }
}

// One tool bar entry: the tool RunTool runs, the Latin-1 button text, and whether the action stays
// pressed (Magnify, PanZoom and Invert).
struct ToolText {
    PageTool tool;
    const char* text;
    bool checkable;
};

// In the order the tool bar shows them: the review view's ten first, then the image view
// window's others.
constexpr ToolText kTools[] = {
    {PageTool::Magnify, "Magnify", true},       {PageTool::ZoomIn, "Zoom In", false},
    {PageTool::ZoomOut, "Zoom Out", false},     {PageTool::ResetZoom, "Reset Zoom", false},
    {PageTool::Rotate90, "Rotate 90", false},   {PageTool::Rotate180, "Rotate 180", false},
    {PageTool::FirstPage, "First Page", false}, {PageTool::PreviousPage, "Previous Page", false},
    {PageTool::NextPage, "Next Page", false},   {PageTool::LastPage, "Last Page", false},
    {PageTool::PanZoom, "Pan/Zoom", true},      {PageTool::BestFit, "Best Fit", false},
    {PageTool::Invert, "Invert", true},
};
// Without `full`, CreateToolBar takes this many entries from the front of kTools, ending with Last
// Page.
constexpr int kReviewTools = 10;

// A black-and-white TIFF page read as bits, top row first, or a null image when the page
// is not black and white or cannot be read (the imaging library then shows it).
QImage ReadBilevelTiffPage(const QString& path, int page) {
    // LoadTiffPage takes an 8-bit path, so the name goes through QFile::encodeName. A failed load
    // or a page loaded with `thresholded` set gives a null image, and ReadPage then falls back to
    // the PNG route.
    PageLoad load = LoadTiffPage(QFile::encodeName(path).toStdString(), page);
    if (!load.ok() || load.thresholded) return {};
    const PageBuffer& bits = load.page;
    QImage image(bits.width(), bits.height(), QImage::Format_Mono);
    // A page too large for QImage to allocate also gives a null image here.
    if (image.isNull()) return {};
    // The engine's layout: 0 is ink, bit 7 leftmost, rows stored bottom up.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Bytes per row come from the pixel width, rounded up: 2550 pixels give 319 bytes. Only those
    // bytes are copied into each QImage row; paperRow(y) supplies the source row for image row y.
    const auto rowBytes = static_cast<std::size_t>((bits.width() + 7) / 8);
    for (int y = 0; y < bits.height(); ++y)
        std::memcpy(image.scanLine(y), bits.paperRow(y), rowBytes);
    // Dots per inch become dots per metre, one inch being 0.0254 m: 300 dpi gives 11811.
    if (bits.xDpi() > 0) image.setDotsPerMeterX(qRound(bits.xDpi() / 0.0254));
    if (bits.yDpi() > 0) image.setDotsPerMeterY(qRound(bits.yDpi() / 0.0254));
    return image;
}

} // namespace

// The label keeps the drawn page at its own size because widgetResizable is off, so the scroll
// bars follow the scaled page rather than the viewport.
PageView::PageView(QWidget* parent) : QScrollArea(parent), label_(new QLabel) {
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setBackgroundRole(QPalette::Base);
    setWidget(label_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

bool PageView::ReadPage(const QString& path, int page, QImage& image, TImageFormatInfo& info,
                        QString* error) const {
    // Writes the reason only when the caller asked for one (ShowPage passes null), and always
    // yields false.
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // info is reset first, so a failure leaves it zeroed and a non-TIFF file gets only the fields
    // set at the end.
    info = TImageFormatInfo{};
    if (!QFileInfo(path).isFile()) return fail(QStringLiteral("The file %1 does not exist.").arg(path));
    // Only the suffix "tif", in any case, takes the imaging library route; ".tiff" and every other
    // file go through QImageReader.
    if (QFileInfo(path).suffix().compare(QStringLiteral("tif"), Qt::CaseInsensitive) == 0) {
        ImagingLibrary& imaging = ImagingLibrary::Instance();
        imaging.EnsureImagingLibrary();
        imaging.ReadImageInformation(path, info);
        // A negative result code or no pages means the library could not read the file; the code
        // goes into the message.
        if (info.ResultCode < 0 || info.PageCount <= 0)
            return fail(QStringLiteral("The imaging library cannot read %1 (result %2).")
                            .arg(path)
                            .arg(info.ResultCode));
        // `page` counts from 0, and the message counts from 1.
        if (page < 0 || page >= info.PageCount)
            return fail(QStringLiteral("%1 has no page %2.").arg(path).arg(page + 1));
        // Scanned and faxed pages are black and white: their bits are the picture, with no
        // round trip through a full-size PNG.
        if (info.BitsPerPixel == 1) {
            // When the one-bit route gives a null image, the page falls through to the PNG route
            // below.
            image = ReadBilevelTiffPage(path, page);
            if (!image.isNull()) return true;
        }
        // A page too large for Qt to decode (a 1200-dpi grey or colour page, four bytes a
        // pixel once decoded) is drawn reduced: the view shows it much smaller anyway.
        const int scale =
            PictureScalePercent(info.Width, info.Height, 4,
                                static_cast<long long>(QImageReader::allocationLimit()) * 1024 * 1024);
        // The library writes the PNG into this in-memory buffer, and loadFromData then decodes it.
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        const int32_t result = imaging.GetImageAsPNG(path, png, page, scale, 0);
        if (result < 0 || !image.loadFromData(png.data(), "PNG"))
            return fail(QStringLiteral("Page %1 of %2 cannot be shown (result %3).")
                            .arg(page + 1)
                            .arg(path)
                            .arg(result));
        return true;
    }
    QImageReader reader(path);
    // A reader reporting fewer than one image is treated as holding one page.
    const int count = qMax(1, reader.imageCount());
    if (page < 0 || page >= count) return fail(QStringLiteral("%1 has no page %2.").arg(path).arg(page + 1));
    // jumpToImage is called only for later pages, since the reader starts at the first.
    if (page > 0) reader.jumpToImage(page);
    if (!reader.read(&image))
        return fail(QStringLiteral("%1 cannot be read: %2").arg(path, reader.errorString()));
    // Only these three fields are filled for files read by Qt; the rest stay zero from the reset
    // above.
    info.PageCount = count;
    info.Width = image.width();
    info.Height = image.height();
    return true;
}

bool PageView::LoadFile(const QString& path, int page, QString* error, LoadFit fit) {
    QImage image;
    TImageFormatInfo info{};
    // The page is read into locals first, so a failed read leaves path_, page_, info_ and the
    // model as they were.
    if (!ReadPage(path, page, image, info, error)) return false;
    path_ = path;
    page_ = std::move(image);
    info_ = info;
    // Load resets the scale to 100 and clears rotation, inversion and width following, so each fit
    // below starts from an unturned page.
    model_.Load(info.PageCount, page);
    // The page is drawn once, at the scale it is shown at.
    switch (fit) {
    case LoadFit::Width:
        // Report draws even when the fit is refused, at the 100 percent Load set, and emits
        // ScaleFailed with the reason.
        Report(FitWidthScale());
        break;
    case LoadFit::Height:
        Report(FitHeightScale());
        break;
    case LoadFit::None:
        Render();
        break;
    }
    return true;
}

// With a null page Render clears the label, and since the model then has no image every tool is
// disabled.
void PageView::Clear() {
    path_.clear();
    page_ = QImage();
    info_ = TImageFormatInfo{};
    model_.Clear();
    Render();
}

bool PageView::ShowPage(int page) {
    // Pages outside the model's count are refused before the file is touched. A failed read leaves
    // page_ and the model's page unchanged; the file is the one LoadFile kept in path_.
    if (!model_.HasImage() || page < 0 || page >= model_.PageCount()) return false;
    QImage image;
    TImageFormatInfo info{};
    if (!ReadPage(path_, page, image, info, nullptr)) return false;
    page_ = std::move(image);
    model_.GoTo(page);
    // Scale, turn and inversion carry over to the new page. A page that follows the width is
    // refitted, because the new page can be a different width.
    if (model_.FollowsWidth())
        FitWidth();
    else
        Render();
    return true;
}

QImage PageView::DisplayedImage() const {
    if (page_.isNull()) return {};
    // The page is turned by the model's rotation, clockwise in degrees. Inverting converts to
    // 32-bit RGB first, so the result can differ in format from page_.
    QImage shown = model_.Rotation() == 0 ? page_ : page_.transformed(QTransform().rotate(model_.Rotation()));
    if (model_.Inverted()) {
        shown = shown.convertToFormat(QImage::Format_RGB32);
        shown.invertPixels();
    }
    return shown;
}

QSize PageView::DisplayedSize() const {
    if (page_.isNull()) return {};
    // Width and height swap for 90 and 270 degrees; 0 and 180 keep the page's size.
    return model_.Rotation() % 180 == 0 ? page_.size() : page_.size().transposed();
}

QImage PageView::ScaledImage(QSize size) const {
    // One-bit pages shown below 100 percent go through ShrinkMonoToGrey on the page as stored.
    // Every other case scales the full turned and inverted image.
    const bool mono = page_.format() == QImage::Format_Mono || page_.format() == QImage::Format_MonoLSB;
    if (!mono || model_.Scale() >= 100) {
        // Smoothed grey rather than dropped pixels: a reduced page of text stays readable.
        return DisplayedImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A reduced black-and-white page: shrunk from its bits, then the small picture is turned.
    const int rotation = model_.Rotation();
    // The shrink works on the unturned page, so for a quarter turn the target is swapped first. A
    // 600×800 target for a page turned 90 degrees asks for 800×600, and turning gives 600×800
    // back.
    QImage shown = ShrinkMonoToGrey(page_, rotation % 180 == 0 ? size : size.transposed());
    if (rotation != 0) shown = shown.transformed(QTransform().rotate(rotation));
    // The shrink gives grey, so inverting here flips grey levels.
    if (model_.Inverted()) shown.invertPixels();
    return shown;
}

void PageView::Render() {
    const QSize full = DisplayedSize();
    if (full.isEmpty()) {
        label_->clear();
        label_->resize(0, 0);
    } else {
        // The size is in whole pixels and at least 1 on each side: a 2480-pixel-wide page at 33
        // percent is 818 pixels wide.
        const QSize size(qMax(1, full.width() * model_.Scale() / 100),
                         qMax(1, full.height() * model_.Scale() / 100));
        label_->setPixmap(QPixmap::fromImage(ScaledImage(size)));
        // The label is sized here because the scroll area does not resize it.
        label_->resize(size);
    }
    UpdateTools();
    emit Changed();
}

// Passes the error back unchanged, so callers can both show it and know the fit was refused; it
// draws in either case.
std::optional<QString> PageView::Report(std::optional<QString> error) {
    if (error) emit ScaleFailed(*error);
    Render();
    return error;
}

void PageView::SetScrollBarsShown(bool shown) {
    // Hidden bars are turned off entirely. FitWidthScale reads that policy to decide whether to
    // leave room for a bar.
    const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

std::optional<QString> PageView::FitWidthScale() {
    // The width left beside the vertical scroll bar when the fitted page is taller than the view.
    const QSize full = maximumViewportSize();
    const QSize shown = DisplayedSize();
    int client = full.width();
    // Room for the bar is kept only when the page, fitted to the full width, would be taller than
    // the view. A 1000×1400 page in an 800×600 view would be 1120 high, so the bar's width is
    // taken off.
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && shown.width() > 0 &&
        static_cast<long long>(shown.height()) * client / shown.width() > full.height())
        client -= verticalScrollBar()->sizeHint().width();
    return model_.FitWidth(client, shown.width());
}

std::optional<QString> PageView::FitHeightScale() {
    // Uses the viewport height as it is now, with no allowance for a horizontal bar.
    return model_.FitHeight(viewport()->height(), DisplayedSize().height());
}

std::optional<QString> PageView::FitWidth() {
    // Without a page nothing is drawn and nothing is reported.
    if (!model_.HasImage()) return std::nullopt;
    return Report(FitWidthScale());
}

std::optional<QString> PageView::FitHeight() {
    if (!model_.HasImage()) return std::nullopt;
    return Report(FitHeightScale());
}

std::optional<QString> PageView::BestFit() {
    if (!model_.HasImage()) return std::nullopt;
    const QSize shown = DisplayedSize();
    // Compares the two fits by cross-multiplying in 64 bits. For an 800×600 view and a 1000×1400
    // page, 800×1400 = 1120000 against 600×1000 = 600000, so the height limits and FitHeight is
    // used.
    const long long byWidth = static_cast<long long>(viewport()->width()) * shown.height();
    const long long byHeight = static_cast<long long>(viewport()->height()) * shown.width();
    // The side that limits the page decides the scale.
    return byWidth <= byHeight ? FitWidth() : FitHeight();
}

void PageView::ZoomIn() {
    // The model steps by 10 percent and stops following the width.
    model_.ZoomIn();
    Render();
}

void PageView::ZoomOut() {
    model_.ZoomOut();
    Render();
}

void PageView::SetScale(int percent) {
    model_.SetScale(percent);
    Render();
}

void PageView::Rotate(int degrees) {
    // A turn changes which side is the width, so the width fit is redone, which also makes the
    // scale follow the width again.
    model_.Rotate(degrees);
    FitWidth();
}

void PageView::ToggleInvert() {
    model_.ToggleInvert();
    Render();
}

void PageView::MouseReleased(MouseButton button) {
    // A left release zooms in unless "Last Scan Batch" is shown with Magnify off. The value is
    // negated because MouseReleaseAction takes whether the review toggle applies.
    const bool zoomsIn = !lastScanBatch_ || magnify_;
    switch (MouseReleaseAction(button, !zoomsIn)) {
    case MouseAction::ToggleReview:
        emit ReviewToggleRequested();
        break;
    case MouseAction::ZoomIn:
        ZoomIn();
        break;
    case MouseAction::ZoomOut:
        ZoomOut();
        break;
    case MouseAction::FitHeight:
        FitHeight();
        break;
    case MouseAction::None:
        break;
    }
}

void PageView::mousePressEvent(QMouseEvent* event) {
    if (pan_) {
        // In pan mode a press starts a drag from the press point, with a closed hand cursor.
        dragFrom_ = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    // The magnifier appears under the same condition that makes a left release zoom in.
    if (MagnifierOnPress(lastScanBatch_ && !magnify_)) viewport()->setCursor(MagnifierCursor());
    // The release that follows is this view's.
    event->accept();
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    // Without pan mode, or without the left button held, the scroll area handles the move.
    if (!pan_ || !(event->buttons() & Qt::LeftButton)) return QScrollArea::mouseMoveEvent(event);
    const QPoint to = event->position().toPoint();
    const QPoint moved = to - dragFrom_;
    // The drag point moves with each event, so each step scrolls by the distance since the last
    // move, opposite to the pointer.
    dragFrom_ = to;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
    event->accept();
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
    // The cursor set on the press is restored, for pan and magnifier alike.
    viewport()->unsetCursor();
    event->accept();
    // Dragging the page moves it only.
    if (pan_) return;
    MouseReleased(ButtonOf(event->button()));
}

void PageView::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    // The wheel scrolls only vertically, by the vertical delta scaled with the zoom: 120 at 150
    // percent moves 180 up.
    bar->setValue(bar->value() - model_.WheelScroll(event->angleDelta().y()));
    event->accept();
}

void PageView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The page keeps filling the width, except while a tool bar action changes the view.
    if (model_.FollowsWidth() && !toolRunning_) FitWidth();
}

QToolBar* PageView::CreateToolBar(bool full, QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QStringLiteral("PageToolBar"));
    // Each action calls RunTool with its tool, and the pairs kept in tools_ let ToolAction and
    // UpdateTools find the actions again.
    const int count = full ? static_cast<int>(std::size(kTools)) : kReviewTools;
    for (int i = 0; i < count; ++i) {
        const ToolText& t = kTools[i];
        QAction* action = bar->addAction(QString::fromLatin1(t.text));
        action->setCheckable(t.checkable);
        const PageTool tool = t.tool;
        connect(action, &QAction::triggered, this, [this, tool] { RunTool(tool); });
        tools_.emplace_back(tool, action);
    }
    UpdateTools();
    return bar;
}

QAction* PageView::ToolAction(PageTool tool) const {
    // A linear search that returns null before a bar is made, or for a tool the bar lacks, such as
    // PanZoom on the review bar.
    for (const auto& [t, action] : tools_)
        if (t == tool) return action;
    return nullptr;
}

void PageView::RunTool(PageTool tool) {
    // toolRunning_ stops resizeEvent from refitting the width while an action changes the view,
    // for example when scroll bars appear after a zoom.
    toolRunning_ = true;
    switch (tool) {
    case PageTool::Magnify:
        // Magnify and PanZoom only record the checked state of the action that ran them.
        magnify_ = ToolAction(tool)->isChecked();
        break;
    case PageTool::ZoomIn:
        ZoomIn();
        break;
    case PageTool::ZoomOut:
        ZoomOut();
        break;
    case PageTool::ResetZoom:
        // Back to the page's whole width rather than 100 percent, which rarely fits.
        FitWidth();
        break;
    case PageTool::Rotate90:
        Rotate(90);
        break;
    case PageTool::Rotate180:
        Rotate(180);
        break;
    case PageTool::FirstPage:
        ShowPage(0);
        break;
    case PageTool::PreviousPage:
        // ShowPage refuses moves past either end, so Previous on the first page does nothing.
        ShowPage(model_.Page() - 1);
        break;
    case PageTool::NextPage:
        ShowPage(model_.Page() + 1);
        break;
    case PageTool::LastPage:
        ShowPage(model_.PageCount() - 1);
        break;
    case PageTool::PanZoom:
        pan_ = ToolAction(tool)->isChecked();
        break;
    case PageTool::BestFit:
        BestFit();
        break;
    case PageTool::Invert:
        ToggleInvert();
        break;
    }
    toolRunning_ = false;
}

void PageView::UpdateTools() {
    // Run after every Render, so the enabled states always match the model's current page and
    // count.
    for (const auto& [tool, action] : tools_)
        action->setEnabled(model_.ToolEnabled(tool));
}

} // namespace pv
