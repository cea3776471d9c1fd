// The page view's rules without a window: the mouse buttons, the tool bar's enabled buttons
// page by page, zooming with its floor, fitting, turning and the wheel.
#include "PageViewModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pv::MouseAction;
using pv::MouseButton;
using pv::PageTool;
using pv::PageViewModel;

// Checks the window-free page view rules of pv::PageViewModel and the pv mouse, caption and
// picture-size functions. Most checks are tables of inputs and expected results, and each failure
// prints its inputs so the failing row shows. Each model must be given a file with Load before
// paging, zooming or tool queries mean anything; a model with nothing loaded enables no tool.
// Load(count, start) also resets rotation, scale and inversion, which the turning test relies on.
// PictureScalePercent is checked against the test's own byte formula rather than fixed
// percentages.
TEST(PageViewRules, MouseReleaseByButtonAndBox) {
    struct Case {
        MouseButton button;
        bool lastScanBatch;
        MouseAction action;
    };
    // Only the left button depends on lastScanBatch: true toggles review, false zooms in. The
    // right and middle buttons act the same either way, and any other button does nothing.
    const std::vector<Case> cases = {
        {MouseButton::Left, true, MouseAction::ToggleReview},
        {MouseButton::Left, false, MouseAction::ZoomIn},
        {MouseButton::Right, true, MouseAction::ZoomOut},
        {MouseButton::Right, false, MouseAction::ZoomOut},
        {MouseButton::Middle, true, MouseAction::FitHeight},
        {MouseButton::Middle, false, MouseAction::FitHeight},
        {MouseButton::Other, true, MouseAction::None},
        {MouseButton::Other, false, MouseAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::MouseReleaseAction(c.button, c.lastScanBatch), c.action)
            << static_cast<int>(c.button) << " " << c.lastScanBatch;
    // The press rule is the negation of its flag: only false turns the magnifier on.
    EXPECT_FALSE(pv::MagnifierOnPress(true));
    EXPECT_TRUE(pv::MagnifierOnPress(false));
    // The '&' in a Qt caption marks the menu's accelerator letter.
    EXPECT_EQ(pv::ReviewMenuCaption(false), "&Review Last Batch");
    EXPECT_EQ(pv::ReviewMenuCaption(true), "Cancel &Review");
}

TEST(PageViewRules, PageButtonsFollowThePage) {
    struct Case {
        int pages, page;
        bool first, previous, next, last;
    };
    // A single page disables all four page buttons. First and previous are off only on page 0, and
    // next and last are off only on the final page.
    const std::vector<Case> cases = {
        {1, 0, false, false, false, false},
        {3, 0, false, false, true, true},
        {3, 1, true, true, true, true},
        {3, 2, true, true, false, false},
    };
    for (const Case& c : cases) {
        PageViewModel m;
        m.Load(c.pages);
        ASSERT_TRUE(m.GoTo(c.page));
        EXPECT_EQ(m.ToolEnabled(PageTool::FirstPage), c.first) << c.pages << "/" << c.page;
        EXPECT_EQ(m.ToolEnabled(PageTool::PreviousPage), c.previous) << c.pages << "/" << c.page;
        EXPECT_EQ(m.ToolEnabled(PageTool::NextPage), c.next) << c.pages << "/" << c.page;
        EXPECT_EQ(m.ToolEnabled(PageTool::LastPage), c.last) << c.pages << "/" << c.page;
        EXPECT_TRUE(m.ToolEnabled(PageTool::ZoomIn));
    }
    PageViewModel m;
    // Load(3, 1) opens on page 1. GoTo refuses pages 3 and -1 and leaves the page where it was.
    m.Load(3, 1);
    EXPECT_FALSE(m.GoTo(3));
    EXPECT_FALSE(m.GoTo(-1));
    EXPECT_EQ(m.Page(), 1);
    // Nothing loaded: no button can be pressed.
    PageViewModel empty;
    for (PageTool t :
         {PageTool::Magnify, PageTool::ZoomIn, PageTool::Rotate90, PageTool::NextPage, PageTool::Invert})
        EXPECT_FALSE(empty.ToolEnabled(t));
    // A start page the file does not have shows the first.
    PageViewModel outside;
    // Start page 5 of 2 pages falls back to page 0.
    outside.Load(2, 5);
    EXPECT_EQ(outside.Page(), 0);
}

TEST(PageViewRules, ZoomStepsAndTheFloor) {
    struct Case {
        int start;
        int zoomOuts, zoomIns;
        int result;
    };
    // Each zoom moves 10 points: 100 becomes 110 or 90. A zoom out that would reach 0 or less
    // resets to 100 (10 gives 0, so 100; 5 gives -5, so 100), while 11 goes to 1. SetScale accepts
    // 3 directly, and two zoom ins make it 23.
    const std::vector<Case> cases = {
        {100, 0, 1, 110}, {100, 1, 0, 90}, {10, 1, 0, 100}, // 0 percent: back to 100
        {11, 1, 0, 1},    {5, 1, 0, 100},  {3, 0, 2, 23},
    };
    for (const Case& c : cases) {
        PageViewModel m;
        m.Load(1);
        m.SetScale(c.start);
        for (int i = 0; i < c.zoomOuts; ++i)
            m.ZoomOut();
        for (int i = 0; i < c.zoomIns; ++i)
            m.ZoomIn();
        EXPECT_EQ(m.Scale(), c.result) << c.start;
    }
}

TEST(PageViewRules, FitsAndTheirFailure) {
    PageViewModel m;
    m.Load(1);
    // A nullopt result means success, and any error comes back as text. The scale is truncated,
    // view times 100 divided by the page size.
    EXPECT_FALSE(m.FitWidth(215, 1700).has_value());
    EXPECT_EQ(m.Scale(), 12); // Trunc(215 × 100 / 1700)
    EXPECT_TRUE(m.FollowsWidth());
    // 314 × 100 / 2200 = 14.27, truncated to 14. Fitting the height clears follow-width.
    EXPECT_FALSE(m.FitHeight(314, 2200).has_value());
    EXPECT_EQ(m.Scale(), 14);
    EXPECT_FALSE(m.FollowsWidth());
    // A tiny view on a huge page still shows it, at 1 percent.
    EXPECT_FALSE(m.FitWidth(5, 100000).has_value());
    EXPECT_EQ(m.Scale(), 1);
    m.SetScale(40);
    // A zero page size fails with both sizes in the text and leaves the scale at 40.
    const std::optional<QString> error = m.FitWidth(215, 0);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Error setting Scale Percent 215/0");
    EXPECT_EQ(m.Scale(), 40);
    // Zooming by hand stops the page following the width.
    ASSERT_FALSE(m.FitWidth(800, 1600).has_value());
    m.ZoomIn();
    EXPECT_FALSE(m.FollowsWidth());
}

TEST(PageViewRules, TurnsWrapAndTheWheelFollowsTheScale) {
    PageViewModel m;
    m.Load(1);
    // Each pair is the degrees added and the rotation expected, applied in turn and wrapped modulo
    // 360: 90 + 180 = 270, then 270 + 90 = 360, which wraps to 0.
    const std::vector<std::pair<int, int>> turns = {{90, 90}, {90, 180},  {180, 0},
                                                    {90, 90}, {180, 270}, {90, 0}};
    for (const auto& [add, result] : turns) {
        m.Rotate(add);
        EXPECT_EQ(m.Rotation(), result);
    }
    const std::vector<std::tuple<int, int, int>> wheel = {
        {100, 120, 120}, {50, 120, 60}, {33, 120, 39}, {33, -120, -39}, {250, 120, 300}};
    for (const auto& [scale, delta, scroll] : wheel) {
        m.SetScale(scale);
        EXPECT_EQ(m.WheelScroll(delta), scroll) << scale << " " << delta;
    }
    // A new file starts unturned at 100 percent.
    m.Rotate(90);
    m.ToggleInvert();
    m.Load(4, 2);
    EXPECT_EQ(m.Rotation(), 0);
    EXPECT_EQ(m.Scale(), 100);
    EXPECT_FALSE(m.Inverted());
    EXPECT_EQ(m.Page(), 2);
}

TEST(PageViewRules, APictureTooLargeForQtIsDrawnReducedJustWithinTheLimit) {
    constexpr long long kMiB = 1024 * 1024;
    struct Case {
        long long width, height;
        int bytesPerPixel;
        long long limit;
        bool reduced;
    };
    const Case cases[] = {
        {2480, 3508, 4, 128 * kMiB, false}, // A4 at 300 dpi
        {9449, 9449, 4, 128 * kMiB, true},  // 200 x 200 mm at 1200 dpi, colour
        {9449, 9449, 1, 128 * kMiB, false}, // the same in grey bytes
        {9449, 9449, 4, 0, false},          // no limit
        {100000, 100000, 4, 1, true},       // nothing fits: the smallest scale
        {0, 500, 4, 128 * kMiB, false},     // no size known
    };
    // Recomputes the drawn size the way the test expects: each side is rounded up at the percent,
    // then multiplied by bytes per pixel. The 128 MiB limit is 134,217,728 bytes, so 2480 × 3508 ×
    // 4 (about 34.8 million bytes) fits at 100. The 9449-pixel square needs 357 million bytes in
    // colour but only 89 million in grey.
    const auto bytesAt = [](const Case& c, int percent) {
        return ((c.width * percent + 99) / 100) * ((c.height * percent + 99) / 100) * c.bytesPerPixel;
    };
    for (const Case& c : cases) {
        const int percent = pv::PictureScalePercent(c.width, c.height, c.bytesPerPixel, c.limit);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " -> " << percent << " %");
        EXPECT_EQ(percent < 100, c.reduced);
        ASSERT_GE(percent, 1);
        ASSERT_LE(percent, 100);
        // Reduced results above 1 must be the largest percent that fits. For the colour 9449
        // square that is 61: 5764² × 4 = 132,894,784 fits, while at 62, 5859² × 4 = 137,311,524
        // does not. At 1 percent the 100000 square still needs 4 million bytes against a 1-byte
        // limit, so there is nothing to compare.
        if (c.reduced && percent > 1) {
            EXPECT_LE(bytesAt(c, percent), c.limit);     // it fits
            EXPECT_GT(bytesAt(c, percent + 1), c.limit); // and is no smaller than it must be
        }
    }
}

} // namespace
