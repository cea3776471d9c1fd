#pragma once
// The small rules of the viewer that need no window: cleaning a reference, the scan time of
// a stamp, view orders and macros, the pages shown in place of media and external files,
// the image-ID text, window placement and print sizing.

#include <QList>
#include <QLocale>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace pv {

// A reference as a client sent it, made into the search field's text: line breaks and
// blanks become ",", every run of "," becomes one, one trailing "," is dropped.
QString CleanReference(const QString& text);

// The references of a search field text: one reference unless it ends with ",", then the
// non-empty, trimmed parts between the commas.
QStringList SplitReferences(const QString& reference);

// The scan time of a 10-character stamp (days since 1 January 2010 with the afternoon bit,
// seconds, counter) in the locale's short time format; "N/A" for any other stamp.
QString ScanTimeText(const QString& stamp, const QLocale& locale = QLocale());

// A view order from text: a whole number, 0 for anything else, 5 and above give 4.
int ViewOrderFromText(const QString& text);

// One macro line: the command (upper case) and its argument (trimmed).
struct ViewerMacro {
    QString command;
    QString argument;
    friend bool operator==(const ViewerMacro&, const ViewerMacro&) = default;
};
// The macros of an Execute text, one a line; blank lines are left out.
QList<ViewerMacro> ParseMacros(const QString& text);

// The page shown for a media file and for a file opened in its own program.
QString MediaPage(const QString& url);
QString ExternalPage(const QString& path);

// The image-ID text: every item followed by ",".
QString ImageIdsText(const QStringList& items);

// The image window's saved geometry fitted into the work area.
QRect FitToWorkArea(const QRect& saved, const QRect& workArea);

// The main window's saved top-left corner, replaced by the centred position on `screen`
// (per axis) when it lies off the desktop or is negative.
QPoint PlaceOnDesktop(const QPoint& saved, const QSize& window, const QRect& desktop, const QRect& screen);

// Whether the command line's plain arguments ask to start in the notification area: a
// second argument containing "/m" in any letter case, or "/m" alone as the first.
bool StartsMinimised(const QStringList& positional);

// The printed size of an image on a page: the full page width on a portrait page, the
// full page height on a landscape one, keeping the image's proportions, and never larger
// than the page.
QSize PrintSize(const QSize& image, const QSize& page);

} // namespace pv
