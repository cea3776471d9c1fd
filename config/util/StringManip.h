#pragma once
// String helpers used by every program: fields of "|"-separated records, the text
// around a separator, and the free-form date reader used for certificate expiry
// texts and log line stamps. All functions are pure; positions are 1-based.

#include <QChar>
#include <QDateTime>
#include <QString>

namespace pv {

// The text without any occurrence of `c`.
QString RemoveChar(const QString& text, QChar c);

// The part before the first `separator`; the whole text when there is none
// (also when the separator is empty).
QString TextBefore(const QString& text, const QString& separator);

// The part after the first `separator`; empty when there is none.
QString TextAfter(const QString& text, const QString& separator);

// Non-overlapping occurrences of `separator`, counted left to right (0 for an empty separator).
int CountOf(const QString& text, const QString& separator);

// The text without every character that occurs in `set`.
QString StripChars(const QString& text, const QString& set);

// TextBefore(TextAfter(text, open), close).
QString TextBetween(const QString& text, const QString& open, const QString& close);

// Every occurrence of `find` replaced, scanning left to right without overlap.
// An empty text stays empty; an empty `find` changes nothing.
QString ReplaceAll(const QString& text, const QString& find, const QString& replacement);

// The text with its n-th field (1-based, fields separated by `separator`) replaced by
// `value`. An empty text is first taken as n-1 separators. The replaced field is
// always followed by a separator, so replacing the last field adds one at the end.
// A text with fewer than n-1 separators gives an empty result; n below 1 leaves the
// text as it is.
QString SetField(const QString& text, QChar separator, int n, const QString& value);

// The n-th field (1-based); empty when there are fewer fields, the text is empty or n < 1.
QString GetField(const QString& text, QChar separator, int n);

// --- Paths as text -----------------------------------------------------------

// `path` with exactly one trailing "/" (an empty path stays empty).
QString WithTrailingSlash(const QString& path);

// The path without the extension of its last component: "a/12~R01.tif" gives
// "a/12~R01"; "a.b/c" and ".profile" keep theirs ("a.b/c", "").
QString WithoutExtension(const QString& path);

// --- Dates -------------------------------------------------------------------
// Date-time values are days since 30 December 1899 00:00 with the time of day as
// the fraction, the convention the setup, logs and database stamps were built on.

// The value ParseFreeDate gives for a text it cannot read.
inline constexpr double kNoDate = -999999.0;

// How a numeric date such as 03/04/2018 is read. The short date format is fixed
// rather than taken from the machine's locale, so that a text reads the same on
// every station: day first ("dd/MM/yyyy") unless a site asks for month first.
// The date separator is always "/".
struct DateReading {
    enum class Order { DayFirst, MonthFirst };
    Order order = Order::DayFirst;
    // The year used for dates written without a year and as the centre of the
    // two-digit year window (years written with one or two digits fall in the 100
    // years from currentYear-50). 0 means the year of today's date.
    int currentYear = 0;
};

// Reads a date and time written in many free forms: "21 Jan 2018 02:05 PM",
// "Sunday, January 21st 2018 14:05", "21/01/2018 14:05:00", "2018-01-21", the
// "dd/mm hh:nn:ss" stamp of a log line, ... Never raises: a text that cannot be
// read, or that names an impossible date, gives kNoDate.
double ParseFreeDate(const QString& text, const DateReading& reading = {});

// Conversions between the day count above and Qt's local date-time.
double DaysFromDateTime(const QDateTime& dateTime);
QDateTime DateTimeFromDays(double days);

// The locale reading of a numeric date ("dd/MM/yyyy" or "MM/dd/yyyy", year optional,
// leading and trailing blanks allowed). Returns an invalid QDate when the text is
// not such a date.
QDate ReadShortDate(const QString& text, const DateReading& reading = {});

} // namespace pv
