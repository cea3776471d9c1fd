/*
 * Holds the page view's rules without a window: free functions for mouse actions, captions and
 * decoding scale, and PageViewModel for page, scale, turn, inversion and width following. The view
 * calls these and draws what results. followsWidth_ changes only in the scale methods and Load:
 * FitWidth sets it, while SetScale, FitHeight and Load clear it.
 */
#include "PageViewModel.h"

#include <algorithm>
#include <cmath>

namespace pv {

MouseAction MouseReleaseAction(MouseButton button, bool lastScanBatchShown) {
    switch (button) {
    case MouseButton::Left:
        return lastScanBatchShown ? MouseAction::ToggleReview : MouseAction::ZoomIn;
    case MouseButton::Right:
        return MouseAction::ZoomOut;
    case MouseButton::Middle:
        return MouseAction::FitHeight;
    case MouseButton::Other:
        break;
    }
    return MouseAction::None;
}

// The magnifier shows only when the review toggle does not apply to a left release.
bool MagnifierOnPress(bool lastScanBatchShown) {
    return !lastScanBatchShown;
}

QString ReviewMenuCaption(bool reviewShown) {
    return reviewShown ? QStringLiteral("Cancel &Review") : QStringLiteral("&Review Last Batch");
}

int PictureScalePercent(long long width, long long height, int bytesPerPixel, long long limitBytes) {
    const auto bytesAt = [&](int percent) {
        // The imaging library rounds the reduced sizes up.
        const long long w = (width * percent + 99) / 100, h = (height * percent + 99) / 100;
        return w * h * bytesPerPixel;
    };
    // A missing size, bytes per pixel or limit means no reduction.
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || limitBytes <= 0 || bytesAt(100) <= limitBytes)
        return 100;
    // Bytes grow with the square of the scale, so the square root of limit ÷ bytes is a first
    // guess. A 10000×14000 page at 4 bytes is 560000000 bytes; with a limit of 268435456 the guess
    // is 69, and 6900×9660×4 = 266616000 fits, so 69 is returned. The loop lowers the guess while
    // rounding up keeps it over the limit.
    int percent = static_cast<int>(
        100.0 * std::sqrt(static_cast<double>(limitBytes) / static_cast<double>(bytesAt(100))));
    percent = std::clamp(percent, 1, 100);
    while (percent > 1 && bytesAt(percent) > limitBytes)
        --percent;
    return percent;
}

void PageViewModel::Load(int pageCount, int page) {
    // A zero or negative count gives an empty model, and a page outside the count falls back to 0.
    pageCount_ = pageCount > 0 ? pageCount : 0;
    page_ = pageCount_ > 0 && page >= 0 && page < pageCount_ ? page : 0;
    scale_ = 100;
    rotation_ = 0;
    inverted_ = false;
    followsWidth_ = false;
}

void PageViewModel::Clear() {
    Load(0);
}

bool PageViewModel::GoTo(int page) {
    if (page < 0 || page >= pageCount_) return false;
    page_ = page;
    return true;
}

void PageViewModel::SetScale(int percent) {
    // A zoom out from 10 percent gives 0, and the scale goes back to 100 rather than stopping at
    // 1.
    scale_ = percent < 1 ? 100 : percent;
    followsWidth_ = false;
}

namespace {

std::optional<QString> ScaleError(int client, int image) {
    return QStringLiteral("Error setting Scale Percent %1/%2").arg(client).arg(image);
}

} // namespace

std::optional<QString> PageViewModel::FitWidth(int clientWidth, int imageWidth) {
    if (clientWidth <= 0 || imageWidth <= 0) return ScaleError(clientWidth, imageWidth);
    // The scale is truncated to whole percent and is at least 1: 800 client pixels for a
    // 2480-pixel page give 32.
    scale_ = qMax(1, static_cast<int>(static_cast<long long>(clientWidth) * 100 / imageWidth));
    followsWidth_ = true;
    return std::nullopt;
}

std::optional<QString> PageViewModel::FitHeight(int clientHeight, int imageHeight) {
    if (clientHeight <= 0 || imageHeight <= 0) return ScaleError(clientHeight, imageHeight);
    scale_ = qMax(1, static_cast<int>(static_cast<long long>(clientHeight) * 100 / imageHeight));
    followsWidth_ = false;
    return std::nullopt;
}

void PageViewModel::Rotate(int degrees) {
    // Wraps into 0 to 359, negative turns included: 90 and then -180 give 270.
    rotation_ = ((rotation_ + degrees) % 360 + 360) % 360;
}

int PageViewModel::WheelScroll(int wheelDelta) const {
    return static_cast<int>(static_cast<long long>(wheelDelta) * scale_ / 100);
}

bool PageViewModel::ToolEnabled(PageTool tool) const {
    if (!HasImage()) return false;
    switch (tool) {
    case PageTool::FirstPage:
    case PageTool::PreviousPage:
        return page_ > 0;
    case PageTool::NextPage:
    case PageTool::LastPage:
        // With one page, Next and Last are disabled as well as First and Previous.
        return page_ < pageCount_ - 1;
    default:
        return true;
    }
}

} // namespace pv
