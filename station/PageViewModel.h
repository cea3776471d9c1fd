#pragma once
// The rules of the station's page view, without a window: which page of the file is shown,
// its scale in percent, its turn, what each tool bar button and mouse button does, and which
// buttons can be pressed. One model serves the batch image, the review view and the image
// view window; the view only draws what the model says.
#include <QString>

#include <optional>

namespace pv {

// The buttons of the page tool bar. The image view window has them all; the main window's
// review view shows the first ten.
enum class PageTool {
    Magnify,
    ZoomIn,
    ZoomOut,
    ResetZoom,
    Rotate90,
    Rotate180,
    FirstPage,
    PreviousPage,
    NextPage,
    LastPage,
    PanZoom,
    BestFit,
    Invert,
};

// What a mouse button release on the shown image asks for.
enum class MouseAction { None, ToggleReview, ZoomIn, ZoomOut, FitHeight };
enum class MouseButton { Left, Right, Middle, Other };

// A left release toggles the review view while the box is titled "Last Scan Batch" and zooms
// in otherwise (the problem view); right zooms out, middle fits the height.
MouseAction MouseReleaseAction(MouseButton button, bool lastScanBatchShown);
// A press shows the magnifier only where a left release zooms in.
bool MagnifierOnPress(bool lastScanBatchShown);

// The caption of the review item of the "&Scanner" menu.
QString ReviewMenuCaption(bool reviewShown);

// The scale, in percent (1 to 100), at which a page of `width` x `height` pixels is drawn
// for the view, so that the picture stays within `limitBytes` at `bytesPerPixel` (Qt's
// image allocation limit; 0 or less: none). Qt refuses to decode a larger picture: a
// 1200-dpi grey or colour page would otherwise not be shown at all.
int PictureScalePercent(long long width, long long height, int bytesPerPixel, long long limitBytes);

class PageViewModel {
public:
    static constexpr int kZoomStep = 10;

    // A newly loaded file: `pageCount` pages, showing `page` (from 0), at 100 percent, unturned.
    void Load(int pageCount, int page = 0);
    void Clear();
    bool HasImage() const { return pageCount_ > 0; }

    int PageCount() const { return pageCount_; }
    int Page() const { return page_; }
    // Moves to `page` when it is one of the file's; false (and no change) otherwise.
    bool GoTo(int page);

    int Scale() const { return scale_; }
    // Sets the scale as the mouse and tool bar do: a result below 1 percent sets 100.
    void SetScale(int percent);
    void ZoomIn() { SetScale(scale_ + kZoomStep); }
    void ZoomOut() { SetScale(scale_ - kZoomStep); }
    // Scale = client width × 100 / image width (the image as turned). A failure keeps the
    // scale and gives "Error setting Scale Percent " + client width + "/" + image width.
    std::optional<QString> FitWidth(int clientWidth, int imageWidth);
    std::optional<QString> FitHeight(int clientHeight, int imageHeight);
    // Whether the scale follows the width when the view is resized: after a width fit, until
    // the user zooms.
    bool FollowsWidth() const { return followsWidth_; }

    // Degrees clockwise, 0, 90, 180 or 270.
    int Rotation() const { return rotation_; }
    void Rotate(int degrees);
    // Whether the view shows black for white (display only).
    bool Inverted() const { return inverted_; }
    void ToggleInvert() { inverted_ = !inverted_; }

    // How far the wheel moves the vertical scroll bar up: Trunc(delta × scale / 100).
    int WheelScroll(int wheelDelta) const;

    bool ToolEnabled(PageTool tool) const;

private:
    int pageCount_ = 0;
    int page_ = 0;
    int scale_ = 100;
    int rotation_ = 0;
    bool inverted_ = false;
    bool followsWidth_ = false;
};

} // namespace pv
