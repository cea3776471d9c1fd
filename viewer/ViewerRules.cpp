/*
 * Helpers without windows or shared state: each function maps its arguments to a result, so
 * callers may use them anywhere and in any order.
 */
#include "ViewerRules.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace pv {

QString CleanReference(const QString& text) {
    QString cleaned = text;
    // Example: " 12\r\n 13  \n" becomes " 12, 13  ," after the line breaks, "12, 13  ," after
    // trimming, and "12,,13,,," after blanks become commas. Collapsing gives "12,13,", and the
    // chop leaves "12,13". Trimming before replacing blanks keeps leading and trailing blanks from
    // turning into commas.
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral(","));
    cleaned.replace(QLatin1Char('\r'), QLatin1Char(','));
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(','));
    cleaned = cleaned.trimmed();
    cleaned.replace(QLatin1Char(' '), QLatin1Char(','));
    // Every run of commas becomes one, so blanks between two numbers never leave an empty
    // reference between them.
    static const QRegularExpression kCommaRun(QStringLiteral(",{2,}"));
    cleaned.replace(kCommaRun, QStringLiteral(","));
    if (cleaned.endsWith(QLatin1Char(','))) cleaned.chop(1);
    return cleaned;
}

QStringList SplitReferences(const QString& reference) {
    // Only text ending in "," is split: "12,13" stays one reference, while "12,13," gives "12" and
    // "13". Empty text gives no references.
    if (!reference.endsWith(QLatin1Char(',')))
        return reference.isEmpty() ? QStringList() : QStringList{reference};
    QStringList parts;
    for (const QString& part : reference.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) parts.append(trimmed);
    }
    return parts;
}

QString ScanTimeText(const QString& stamp, const QLocale& locale) {
    const QString na = QStringLiteral("N/A");
    // The first four characters are the hex day word and the next four the hex seconds; the last
    // two are never read. Example: h = 0x8001 and s = 0x1E give 86400 + 43200 + 30 seconds after
    // the base. Only the time of day is returned, 12:00:30 in the short format, and the date is
    // dropped. Non-hex digits give "N/A".
    if (stamp.size() != 10) return na;
    bool okH = false, okS = false;
    const uint h = stamp.left(4).toUInt(&okH, 16);
    const uint s = stamp.mid(4, 4).toUInt(&okS, 16);
    if (!okH || !okS) return na;
    const QDateTime base(QDate(2010, 1, 1), QTime(0, 0));
    const qint64 seconds = qint64(h & 0x7FFF) * 86400 + ((h & 0x8000) ? 43200 : 0) + s;
    return locale.toString(base.addSecs(seconds).time(), QLocale::ShortFormat);
}

int ViewOrderFromText(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok) return 0;
    // Non-numbers give 0 and 5 or more give 4. Values below 5, negatives included, pass through
    // unchanged.
    return n >= 5 ? 4 : n;
}

QList<ViewerMacro> ParseMacros(const QString& text) {
    QList<ViewerMacro> macros;
    static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : text.split(kLineBreak)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) continue;
        // The command is everything before the first whitespace character, upper-cased; the
        // argument is the rest, trimmed, with its case kept. So "search  12 " gives SEARCH with
        // "12".
        const qsizetype blank = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
        if (blank < 0)
            macros.append({trimmed.toUpper(), {}});
        else
            macros.append({trimmed.left(blank).toUpper(), trimmed.mid(blank + 1).trimmed()});
    }
    return macros;
}

QString MediaPage(const QString& url) {
    // toHtmlEscaped turns a quote into an entity, so a URL containing one stays inside the src
    // attribute.
    return QStringLiteral("<html><body><object><embed src=\"") + url.toHtmlEscaped() +
           QStringLiteral("\" width=100% height=100%></embed></object></body></html>");
}

QString ExternalPage(const QString& path) {
    return QStringLiteral(
               "<html><body><h1>Document opening in external application</h1><br><p>Your document \"") +
           QFileInfo(path).fileName().toHtmlEscaped() +
           QStringLiteral("\" cant be displayed in this view.<br>It has been opened using its native "
                          "application.</p></body></html>");
}

QString ImageIdsText(const QStringList& items) {
    QString text;
    for (const QString& item : items) {
        QString flat = item;
        // Each item's CR LF becomes ",", and every item, the last included, gets a trailing ",".
        // So "1" and "2\r\n3" give "1,2,3,", and an empty list gives empty text.
        flat.replace(QStringLiteral("\r\n"), QStringLiteral(","));
        text += flat + QLatin1Char(',');
    }
    return text;
}

QRect FitToWorkArea(const QRect& saved, const QRect& workArea) {
    // Example: saved 0×0 at (900,700) in a 1024×768 work area at the origin. The size becomes
    // 640×480, then left is pulled to 384 and top to 288 so the window ends at the area's edges.
    int width = saved.width() == 0 ? 640 : saved.width();
    int height = saved.height() == 0 ? 480 : saved.height();
    width = std::min(width, workArea.width());
    height = std::min(height, workArea.height());
    int left = saved.left(), top = saved.top();
    if (left + width > workArea.left() + workArea.width()) left = workArea.left() + workArea.width() - width;
    if (left < workArea.left()) left = workArea.left();
    if (top + height > workArea.top() + workArea.height()) top = workArea.top() + workArea.height() - height;
    if (top < workArea.top()) top = workArea.top();
    return {left, top, width, height};
}

bool StartsMinimised(const QStringList& positional) {
    // The first argument must be exactly "/m", while the second only has to contain it.
    return positional.value(1).contains(QLatin1String("/m"), Qt::CaseInsensitive) ||
           positional.value(0).compare(QLatin1String("/m"), Qt::CaseInsensitive) == 0;
}

QPoint PlaceOnDesktop(const QPoint& saved, const QSize& window, const QRect& desktop, const QRect& screen) {
    QPoint place = saved;
    // x may reach the desktop width minus half the window width, so at least half the window stays
    // on the desktop. Beyond that, or when negative, the axis is centred on `screen`.
    if (saved.x() < 0 || saved.x() > desktop.width() - window.width() / 2)
        place.setX(screen.left() + (screen.width() - window.width()) / 2);
    if (saved.y() < 0 || saved.y() > desktop.height() - window.height() / 2)
        place.setY(screen.top() + (screen.height() - window.height()) / 2);
    return place;
}

QSize PrintSize(const QSize& image, const QSize& page) {
    if (image.isEmpty() || page.isEmpty()) return {};
    // x is the image's width-to-height ratio. Example: a 100×400 image (x = 0.25) on a 100×150
    // portrait page first gets 100×400. That is too tall, so it is refitted by height to 25×150.
    const double x = double(image.width()) / image.height();
    const bool portrait = double(page.width()) / page.height() < 1;
    QSize size =
        portrait ? QSize(page.width(), int(page.width() / x)) : QSize(int(page.height() * x), page.height());
    // A page much taller (or wider) than the paper would otherwise run off its edge.
    if (size.height() > page.height()) size = QSize(int(page.height() * x), page.height());
    if (size.width() > page.width()) size = QSize(page.width(), int(page.width() / x));
    return size;
}

} // namespace pv
