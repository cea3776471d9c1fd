#pragma once
// The station's page view: one page of an image file, read through the imaging library,
// drawn at the scale and turn its PageViewModel holds. It serves the batch image and the
// review view of the main window and the image view window. Mouse releases, presses and
// the wheel follow the model's rules; the tool bar it makes drives the same model.
#include "PageViewModel.h"
#include "pvScanLib.h"

#include <QImage>
#include <QScrollArea>

#include <optional>
#include <vector>

class QAction;
class QLabel;
class QToolBar;

namespace pv {

class PageView : public QScrollArea {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    // How a newly loaded page is first fitted into the view.
    enum class LoadFit { None, Width, Height };

    // Loads page `page` (from 0) of `path`: a ".tif" file (any case) after the imaging
    // library has read its information (black-and-white pages as bits, others through the
    // library), any other file through Qt's image reader, and draws it once, fitted as
    // `fit` asks. On failure the view keeps what it showed and `error` says why.
    bool LoadFile(const QString& path, int page = 0, QString* error = nullptr, LoadFit fit = LoadFit::None);
    void Clear();
    // Shows another page of the loaded file; false when there is no such page or it cannot
    // be read (the view then keeps the page it showed).
    bool ShowPage(int page);

    const PageViewModel& Model() const { return model_; }
    const QString& FilePath() const { return path_; }
    // The file's information as the imaging library read it (zero for non-TIFF files
    // except the page count, width and height).
    const TImageFormatInfo& Info() const { return info_; }
    const QImage& PageImage() const { return page_; } // as read
    QImage DisplayedImage() const;                    // turned and inverted, unscaled
    QSize DisplayedSize() const;                      // the size of that image

    // Whether the main window's box is titled "Last Scan Batch" (a left release then asks
    // for the review view instead of zooming in).
    void SetLastScanBatch(bool shown) { lastScanBatch_ = shown; }
    void SetScrollBarsShown(bool shown);

    std::optional<QString> FitWidth();
    std::optional<QString> FitHeight();
    // The whole page in the view.
    std::optional<QString> BestFit();
    void ZoomIn();
    void ZoomOut();
    void SetScale(int percent);
    // Adds `degrees` to the turn and refits the width.
    void Rotate(int degrees);
    void ToggleInvert();
    // The action a mouse button release on the page runs (public for the tests).
    void MouseReleased(MouseButton button);

    // A tool bar for this view: the review view's ten buttons, or with `full` the image view
    // window's set. Its buttons are enabled by the model after every change.
    QToolBar* CreateToolBar(bool full, QWidget* parent);
    QAction* ToolAction(PageTool tool) const;

signals:
    // A left release while "Last Scan Batch" is shown.
    void ReviewToggleRequested();
    // A scale that could not be set, with its message.
    void ScaleFailed(const QString& message);
    // Page, scale, turn or file changed.
    void Changed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ReadPage(const QString& path, int page, QImage& image, TImageFormatInfo& info, QString* error) const;
    void Render();
    QImage ScaledImage(QSize size) const;
    std::optional<QString> FitWidthScale();
    std::optional<QString> FitHeightScale();
    void RunTool(PageTool tool);
    void UpdateTools();
    std::optional<QString> Report(std::optional<QString> error);

    QLabel* label_;
    PageViewModel model_;
    QString path_;
    QImage page_;
    TImageFormatInfo info_{};
    bool lastScanBatch_ = false;
    bool magnify_ = false;
    bool pan_ = false;
    QPoint dragFrom_;
    bool toolRunning_ = false;
    std::vector<std::pair<PageTool, QAction*>> tools_;
};

} // namespace pv
