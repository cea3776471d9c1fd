/*
 * Table-driven checks of ViewerRules helpers that need no store or bus: how reference text is
 * normalised and split, how a scan stamp becomes a time, view orders, macro parsing, the HTML
 * pages for media and external files, the image-ID text, window placement and print scaling. Each
 * case pairs an input with its exact expected result.
 */
#include "ViewerRules.h"

#include <gtest/gtest.h>

namespace {

TEST(CleanReference, BlanksAndLineBreaksBecomeSingleCommas) {
    const std::pair<QString, QString> cases[] = {
        {"123 456", "123,456"}, {"123\r\n456", "123,456"}, {"123\n456\n", "123,456"},
        {"  123  ", "123"},     {"1   2", "1,2"}, // a run of blanks is one separator, never an empty part
        {"1 , ,  2", "1,2"},    {"123,", "123"},  // one trailing comma dropped
        {"123,,,", "123"},      {"123,456", "123,456"},    {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(pv::CleanReference(in), out) << in.toStdString();
}

TEST(SplitReferences, ATrailingCommaMakesAListWithoutEmptyParts) {
    // Without a trailing comma the text stays one reference, commas included; with one, it is
    // split, each part is trimmed and empty parts are dropped.
    const std::pair<QString, QStringList> cases[] = {
        {"123", {"123"}},
        {"123,456", {"123,456"}},
        {"123,", {"123"}},
        {" 123 , 456,", {"123", "456"}},
        {"1,,,2,", {"1", "2"}},
        {",,", {}},
        {"", {}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(pv::SplitReferences(in), out) << in.toStdString();
}

TEST(ScanTimeText, ReadsTheStampsDaysAndSeconds) {
    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    // Only exactly ten hexadecimal characters give a time; eight, nine or eleven characters, a
    // non-hex letter or empty text give N/A.
    const std::pair<QString, QString> cases[] = {
        {"80011C2001", "14:00"}, // day 1, afternoon, 7200 s: 2 January 2010 14:00
        {"00000E1001", "01:00"},
        {"0E10A8C0D5", "12:00"}, // 0xA8C0 = 43200 s
        {"80011C20", "N/A"},
        {"80011C200", "N/A"},
        {"80011C20012", "N/A"},
        {"G0011C2001", "N/A"},
        {"", "N/A"},
    };
    for (const auto& [stamp, text] : cases)
        EXPECT_EQ(pv::ScanTimeText(stamp, uk), text) << stamp.toStdString();
}

TEST(ViewOrderFromText, NumbersAboveFourAreFileType) {
    // Text is trimmed first; non-numeric or empty text gives 0, and anything above 4 gives 4.
    const std::pair<QString, int> cases[] = {{"0", 0},   {"3", 3}, {"4", 4}, {"5", 4},  {"9", 4},
                                             {"255", 4}, {"x", 0}, {"", 0},  {" 2 ", 2}};
    for (const auto& [in, n] : cases)
        EXPECT_EQ(pv::ViewOrderFromText(in), n) << in.toStdString();
}

TEST(ParseMacros, OneCommandALineWithItsArgument) {
    const QList<pv::ViewerMacro> expected = {{"SEARCH", "1234567"}, {"SHOW", "2"},       {"VIEWORDER", "9"},
                                             {"LIST", ""},          {"SHOW", "a (b) c"}, {"FOO", "bar"}};
    // Lines may end in CRLF, LF or a lone CR, and blank lines are skipped. The command is
    // upper-cased, and the argument after the first blank or tab is trimmed but keeps its inner
    // spaces; an unknown command such as FOO is kept.
    EXPECT_EQ(
        pv::ParseMacros("search   1234567  \r\nShow 2\nVIEWORDER\t9\r\n\r\n list\nshow a (b) c\rFOO bar"),
        expected);
}

TEST(ViewerPages, MediaAndExternalPagesNameTheFile) {
    EXPECT_EQ(pv::MediaPage("file:///s/a.mp3"), "<html><body><object><embed src=\"file:///s/a.mp3\" "
                                                "width=100% height=100%></embed></object></body></html>");
    EXPECT_EQ(
        pv::ExternalPage("/s/1234/1~A.wmv"),
        "<html><body><h1>Document opening in external application</h1><br><p>Your document \"1~A.wmv\" cant "
        "be displayed in this view.<br>It has been opened using its native application.</p></body></html>");
    // The file name is HTML-escaped in the page.
    EXPECT_TRUE(pv::ExternalPage("/s/<b>.doc").contains("&lt;b&gt;.doc"));
}

TEST(ImageIdsText, EveryItemEndsWithAComma) {
    EXPECT_EQ(pv::ImageIdsText({}), "");
    EXPECT_EQ(pv::ImageIdsText({"a (t) A", "b"}), "a (t) A,b,");
}

TEST(FitToWorkArea, TheWindowStaysInsideTheWorkArea) {
    const QRect area(0, 0, 1600, 900);
    struct Case {
        QRect saved, fitted;
    };
    // An empty saved rect becomes 640x480 at the area's corner, and one wider than the area is cut
    // to its width. One that runs past the right or bottom edge is moved back: x 1200 with width
    // 800 becomes 1600-800 = 800, and y 500 with height 600 becomes 900-600 = 300. A negative
    // position moves to the edge.
    const Case cases[] = {
        {{100, 50, 800, 600}, {100, 50, 800, 600}}, {{0, 0, 0, 0}, {0, 0, 640, 480}},
        {{0, 0, 5000, 600}, {0, 0, 1600, 600}},     {{1200, 500, 800, 600}, {800, 300, 800, 600}},
        {{-300, -20, 800, 600}, {0, 0, 800, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::FitToWorkArea(c.saved, area), c.fitted);
    // A work area that does not start at 0 (a panel on the left).
    EXPECT_EQ(pv::FitToWorkArea({0, 0, 800, 600}, QRect(48, 0, 1552, 900)), QRect(48, 0, 800, 600));
}

TEST(PlaceOnDesktop, APositionOffTheDesktopIsCentred) {
    const QRect desktop(0, 0, 1600, 900), screen(0, 0, 1600, 900);
    const QSize window(400, 100);
    // Each axis is decided on its own: x -5 is centred to (1600-400)/2 = 600 while y 50 stays, and
    // at (1500, 880) both axes are centred, y to (900-100)/2 = 400; (1399, 849) is kept as given.
    EXPECT_EQ(pv::PlaceOnDesktop({100, 50}, window, desktop, screen), QPoint(100, 50));
    EXPECT_EQ(pv::PlaceOnDesktop({-5, 50}, window, desktop, screen), QPoint(600, 50));
    EXPECT_EQ(pv::PlaceOnDesktop({1500, 880}, window, desktop, screen), QPoint(600, 400));
    EXPECT_EQ(pv::PlaceOnDesktop({1399, 849}, window, desktop, screen), QPoint(1399, 849));
}

TEST(StartsMinimised, SlashMInTheSecondArgumentOrAloneAsTheFirst) {
    struct Case {
        QStringList positional;
        bool minimised;
    };
    // In the second argument, /m counts anywhere and in either case; as the first argument it must
    // be the whole argument.
    const Case cases[] = {
        {{}, false},
        {{"vistrel.inf"}, false},
        {{"vistrel.inf", "/m"}, true},
        {{"vistrel.inf", "/M"}, true},
        {{"vistrel.inf", "x/mx"}, true},
        {{"/m"}, true},
        {{"/M"}, true},
        {{"/mx"}, false},
        {{"vistrel.inf", "/n"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::StartsMinimised(c.positional), c.minimised) << c.positional.join(' ').toStdString();
}

TEST(PrintSize, FullWidthOnPortraitFullHeightOnLandscape) {
    struct Case {
        QSize image, page, printed;
    };
    // On the portrait page, width 1000 scales by 2 to 2000, so height 1414 becomes 2828. At full
    // width the long strip would need a height of 8000, so it is fitted to height 3000, giving
    // width 1000*3000/4000 = 750. A zero width gives an empty size.
    const Case cases[] = {
        {{1000, 1414}, {2000, 3000}, {2000, 2828}}, // portrait image, portrait page: full width
        {{1414, 1000}, {3000, 2000}, {2828, 2000}}, // landscape page: full height
        {{1000, 1414}, {3000, 2000}, {1414, 2000}}, // portrait image on a landscape page
        {{2000, 1000}, {2000, 3000}, {2000, 1000}},
        {{1000, 4000}, {2000, 3000}, {750, 3000}}, // a long strip is not cut off the page
        {{0, 100}, {2000, 3000}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::PrintSize(c.image, c.page), c.printed) << c.image.width();
}

} // namespace
