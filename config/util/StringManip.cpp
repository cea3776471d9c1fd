/*
 * Holds small text helpers for separated fields and substrings, and a date reader that turns free
 * text into a day number. Day numbers count days from kDayZero with the time of day as the
 * fraction, and DaysFromDateTime and DateTimeFromDays convert both ways. ParseFreeDate upper-cases
 * the text, cuts out the time with SplitTime, rewrites an ISO date, strips words with
 * NormaliseWords, then reads either numbers through ReadShortDate or a day, a month word and a
 * year; WithTime joins date and time. DateReading supplies the day/month order and, when positive,
 * the year taken as current.
 */
#include "StringManip.h"

#include <QTime>

#include <cmath>
#include <optional>

namespace pv {

QString RemoveChar(const QString& text, QChar c) {
    QString result = text;
    result.remove(c);
    return result;
}

QString TextBefore(const QString& text, const QString& separator) {
    // An empty separator is treated as absent: TextBefore gives the whole text and TextAfter gives
    // an empty one.
    if (separator.isEmpty()) return text;
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? text : text.left(at);
}

QString TextAfter(const QString& text, const QString& separator) {
    if (separator.isEmpty()) return {};
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? QString() : text.mid(at + separator.size());
}

int CountOf(const QString& text, const QString& separator) {
    if (separator.isEmpty()) return 0;
    int count = 0;
    // The search resumes after each match, so matches never overlap: "aaa" holds "aa" once.
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, at + separator.size()))
        ++count;
    return count;
}

QString StripChars(const QString& text, const QString& set) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!set.contains(c)) result.append(c);
    return result;
}

QString TextBetween(const QString& text, const QString& open, const QString& close) {
    return TextBefore(TextAfter(text, open), close);
}

QString ReplaceAll(const QString& text, const QString& find, const QString& replacement) {
    if (text.isEmpty() || find.isEmpty()) return text;
    QString result;
    qsizetype from = 0;
    // Text already inserted is never searched again, so replacing "a" with "aa" in "aa" gives
    // "aaaa" and the loop ends.
    for (qsizetype at = text.indexOf(find); at >= 0; at = text.indexOf(find, from)) {
        result.append(QStringView(text).mid(from, at - from));
        result.append(replacement);
        from = at + find.size();
    }
    result.append(QStringView(text).mid(from));
    return result;
}

QString SetField(const QString& text, QChar separator, int n, const QString& value) {
    if (n < 1) return text;
    // An empty text starts as n-1 separators, so SetField("", '|', 3, "X") gives "||X|".
    const QString base = text.isEmpty() ? QString(n - 1, separator) : text;
    const QString sep(separator);
    if (n == 1) return value + sep + TextAfter(base, sep);
    // Position just after the (n-1)-th separator.
    qsizetype after = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype at = base.indexOf(separator, after);
        if (at < 0) return {};
        after = at + 1;
    }
    // The value replaces the n-th field and is always followed by a separator: "a|b|c" with n = 2
    // gives "a|X|c", while "a|b" gives "a|X|". Too few separators give an empty text.
    return base.left(after) + value + sep + TextAfter(base.mid(after), sep);
}

QString GetField(const QString& text, QChar separator, int n) {
    if (n < 1 || text.isEmpty()) return {};
    qsizetype start = 0;
    // Fields count from 1, the last field runs to the end of the text, and a field past the last
    // separator is empty.
    for (int i = 1; i < n; ++i) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0) return {};
        start = at + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QString WithTrailingSlash(const QString& path) {
    if (path.isEmpty()) return path;
    QString result = path;
    // Repeated slashes collapse to one, so "/a//" gives "/a/" and "///" stays "/".
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result == QLatin1String("/") ? result : result + QLatin1Char('/');
}

QString WithoutExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only a dot after the last "/" starts an extension, so "/a.b/c" is unchanged, while ".bashrc"
    // gives an empty text.
    return dot > slash ? path.left(dot) : path;
}

// --- Dates -------------------------------------------------------------------

namespace {

// Day zero of every day number: 1899-12-31 is day 1 and 1900-01-01 is day 2.
const QDate kDayZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

int CurrentYear(const DateReading& reading) {
    // A positive currentYear fixes the year used, so two-digit years and year-less dates read the
    // same on any day.
    return reading.currentYear > 0 ? reading.currentYear : QDate::currentDate().year();
}

// A whole number written with an optional sign and digits only; nothing else.
std::optional<int> ReadNumber(QStringView text) {
    // At most nine characters keep the value within int: 999999999 fits.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return negative ? -value : value;
}

int NumberOrZero(QStringView text) {
    return ReadNumber(text).value_or(0);
}

bool HasDigit(QStringView text) {
    for (const QChar c : text)
        if (c.isDigit()) return true;
    return false;
}

// Upper case for the ASCII letters only, so that a reading never depends on locale tables.
QString AsciiUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    return result;
}

// Blanks and control characters at both ends go.
QString TrimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    // Every code up to the blank counts, so tabs, line ends and other control characters are
    // trimmed as well.
    while (start < end && text[start].unicode() <= ' ')
        ++start;
    while (end > start && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(start, end - start);
}

// Two-digit years fall in the century window that centres on the current year.
int WidenShortYear(int year, int digits, int currentYear) {
    // With currentYear 2024 the window runs from 1974 to 2073, so 80 becomes 1980 and 30 becomes
    // 2030. Years written with three or more digits stay as they are.
    if (digits > 2 || year < 0 || year >= 100) return year;
    const int centuryBase = currentYear - 50;
    year += centuryBase / 100 * 100;
    if (year < centuryBase) year += 100;
    return year;
}

struct TimeOfDay {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int msecs = 0;
    double Days() const {
        return ((hours * 60.0 + minutes) * 60.0 + seconds) * 1000.0 / kMsPerDay + msecs / kMsPerDay;
    }
};

// The time found around the first ":" and the text that holds the date.
struct SplitText {
    QString date;
    TimeOfDay time;
};

// The time word starts two characters before the first ":"; the date is whatever
// stands before it when that holds a digit, else what follows the time word.
SplitText SplitTime(const QString& s) {
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon < 0) return {s, {}};
    // The two characters before the colon are taken as the hour, so "21/01/2018 14:05:09" splits
    // into the date "21/01/2018 " and the time word "14:05:09".
    const qsizetype start = std::max<qsizetype>(0, colon - 2);
    const QString tail = s.mid(start);
    const bool pm = tail.contains(QLatin1String("PM"));
    const bool am = tail.contains(QLatin1String("AM"));

    const qsizetype blank = tail.indexOf(QLatin1Char(' '));
    // The time word ends at its first blank, which it keeps. When the text before it holds no
    // digit, the date comes after it: "14:05 21 JAN 2018" gives the date "21 JAN 2018".
    const QString timeWord = blank < 0 ? tail : tail.left(blank + 1);
    const QString before = s.left(start);

    SplitText result;
    result.date = HasDigit(TrimBlanks(before)) ? before : s.mid(start + timeWord.size());

    const QString t = TrimBlanks(timeWord);
    TimeOfDay& time = result.time;
    // Fixed offsets read "hh:mm:ss.zzz"; a missing or unreadable part is 0, as is any value out of
    // range below.
    time.hours = NumberOrZero(QStringView(t).mid(0, 2));
    time.minutes = NumberOrZero(QStringView(t).mid(3, 2));
    time.seconds = NumberOrZero(QStringView(t).mid(6, 2));
    time.msecs = NumberOrZero(QStringView(t).mid(9, 3));
    // 12 AM becomes hour 0; 12 PM first becomes 0 and then 12, and 1 PM to 11 PM gain 12.
    if (am) {
        if (time.hours == 12) time.hours = 0;
    } else if (pm) {
        if (time.hours == 12) time.hours = 0;
        if (time.hours <= 12) time.hours += 12;
    }
    if (time.hours < 0 || time.hours >= 24) time.hours = 0;
    if (time.minutes < 0 || time.minutes >= 60) time.minutes = 0;
    if (time.seconds < 0 || time.seconds >= 60) time.seconds = 0;
    if (time.msecs < 0 || time.msecs >= 1000) time.msecs = 0;
    return result;
}

// "2018-01-21" becomes "21/01/2018" (or "01/21/2018" when month comes first).
QString ReorderIsoDate(const QString& date, const DateReading& reading) {
    // Only a text with "-" at index 4 and a year from 1 to 2999 in front is rewritten, and the
    // three fields keep their own widths.
    if (date.size() < 5 || date[4] != QLatin1Char('-')) return date;
    const std::optional<int> year = ReadNumber(QStringView(date).left(4));
    if (!year || *year < 1 || *year > 2999) return date;
    const QString y = GetField(date, QLatin1Char('-'), 1);
    const QString m = GetField(date, QLatin1Char('-'), 2);
    const QString d = GetField(date, QLatin1Char('-'), 3);
    const QString sep = QStringLiteral("/");
    return reading.order == DateReading::Order::MonthFirst ? m + sep + d + sep + y : d + sep + m + sep + y;
}

// Ordinal endings, day names and punctuation go; the words that remain are day,
// month word and year.
QString NormaliseWords(QString s) {
    struct Pair {
        const char* find;
        const char* replacement;
    };
    // Each replacement drops one letter that stands between a blank and the first letters of a
    // month word, and all of them run before the removals below.
    static constexpr Pair kReplacements[] = {
        {" SJ", " J"},   {" NJ", " J"},   {" RJ", " J"},   {" TJ", " J"},   {" SF", " F"},   {" NF", " F"},
        {" RF", " F"},   {" TF", " F"},   {" SM", " M"},   {" NM", " M"},   {" RM", " M"},   {" TM", " M"},
        {" SD", " D"},   {" ND", " D"},   {" RD", " D"},   {" TD", " D"},   {" SO", " O"},   {" NOC", " OC"},
        {" RO", " O"},   {" TO", " O"},   {" SN", " N"},   {" NN", " N"},   {" RN", " N"},   {" TN", " N"},
        {" SAP", " AP"}, {" NAP", " AP"}, {" RAP", " AP"}, {" TAP", " AP"}, {" SAU", " AU"}, {" NAU", " AU"},
        {" RAU", " AU"}, {" TAU", " AU"},
    };
    for (const Pair& p : kReplacements)
        s = ReplaceAll(s, QLatin1String(p.find), QLatin1String(p.replacement));

    // The full day names come before their short forms, so "MONDAY" goes whole rather than leaving
    // "DAY" after "MON". Removals also cut inside month words, so "AUGUST" becomes "AUGU";
    // MonthFromWord reads only the leading letters.
    static constexpr const char* kRemovals[] = {
        "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY", "THUR", "MON", "TUE",
        "WED",    "THU",     "FRI",       "SAT",      "SUN",    "RD",       "TH",     "ND",   "ST",
    };
    for (const char* word : kRemovals)
        s.remove(QLatin1String(word));

    s.replace(QLatin1Char(','), QLatin1Char(' '));
    s.replace(QLatin1Char('.'), QLatin1Char('/'));
    s.replace(QLatin1Char('-'), QLatin1Char('/'));
    s.remove(QLatin1String("OF"));
    s.remove(QLatin1Char('\t'));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.remove(QLatin1Char('\n'));
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    return TrimBlanks(AsciiUpper(s));
}

// The month named by the letters of a month word; 0 when the first letter names none.
int MonthFromWord(const QString& word) {
    // The caller passes a word of three or more characters, so the first letter always exists.
    const QChar first = word[0];
    const QChar second = word.size() > 1 ? word[1] : QChar();
    const QChar third = word.size() > 2 ? word[2] : QChar();
    switch (first.unicode()) {
    case 'A':
        return second == QLatin1Char('P') ? 4 : 8;
    case 'D':
        return 12;
    case 'F':
        return 2;
    case 'J':
        if (second == QLatin1Char('A')) return 1;
        return third == QLatin1Char('N') ? 6 : 7;
    case 'M':
        return third == QLatin1Char('R') ? 3 : 5;
    case 'N':
        return 11;
    case 'O':
        return 10;
    case 'S':
        return 9;
    default:
        return 0;
    }
}

int WidenWordYear(int year, int below) {
    if (year >= below) return year;
    // Below `below`, years from 10 up gain 1900 and years under 10 gain 2000, so 99 gives 1999 and
    // 5 gives 2005.
    return year >= 10 ? year + 1900 : year + 2000;
}

// A numeric date followed by an optional "h:nn[:ss]" time.
double ReadShortDateTime(const QString& text, const DateReading& reading) {
    const QString s = TrimBlanks(text);
    QDate date = ReadShortDate(s, reading);
    // The whole text is first tried as a date at midnight; only then is it split at its first
    // blank into a date and a time.
    if (date.isValid()) return DaysFromDateTime(QDateTime(date, QTime(0, 0)));
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    if (blank < 0) return kNoDate;
    date = ReadShortDate(s.left(blank), reading);
    const QString timeText = TrimBlanks(s.mid(blank + 1));
    QTime time = QTime::fromString(timeText, QStringLiteral("H:mm:ss"));
    if (!time.isValid()) time = QTime::fromString(timeText, QStringLiteral("H:mm"));
    if (!date.isValid() || !time.isValid()) return kNoDate;
    return DaysFromDateTime(QDateTime(date, time));
}

double WithTime(const QDate& date, const TimeOfDay& time) {
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return kNoDate;
    const double day = static_cast<double>(kDayZero.daysTo(date));
    return day < 0 ? day - time.Days() : day + time.Days();
}

} // namespace

QDate ReadShortDate(const QString& text, const DateReading& reading) {
    int numbers[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int count = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i] == QLatin1Char(' '))
            ++i;
    };
    skipBlanks();
    while (count < 3) {
        if (count > 0) {
            if (i >= n || text[i] != QLatin1Char('/')) break;
            ++i;
            skipBlanks();
        }
        int value = 0;
        int width = 0;
        // A number holds one to four ASCII digits; a fifth digit is left unread and then fails the
        // end check below.
        while (i < n && text[i].isDigit() && text[i].unicode() < 128 && width < 4) {
            value = value * 10 + (text[i].unicode() - '0');
            ++width;
            ++i;
        }
        if (width == 0) return {};
        numbers[count] = value;
        digits[count] = width;
        ++count;
    }
    skipBlanks();
    // Blanks may follow a "/" but not precede it, and nothing may trail. With day first and
    // current year 2024, "21/1/18" gives 2018-01-21 and "21/1" gives 2024-01-21.
    if (i != n || count < 2) return {};
    const bool monthFirst = reading.order == DateReading::Order::MonthFirst;
    const int day = monthFirst ? numbers[1] : numbers[0];
    const int month = monthFirst ? numbers[0] : numbers[1];
    const int currentYear = CurrentYear(reading);
    const int year = count == 3 ? WidenShortYear(numbers[2], digits[2], currentYear) : currentYear;
    if (year < 1) return {};
    const QDate date(year, month, day);
    return date.isValid() ? date : QDate();
}

double DaysFromDateTime(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return kNoDate;
    const double day = static_cast<double>(kDayZero.daysTo(dateTime.date()));
    const double fraction = dateTime.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before day zero the fraction still counts forward from midnight, so it is
    // taken away from the (negative) day number.
    return day < 0 ? day - fraction : day + fraction;
}

QDateTime DateTimeFromDays(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return {};
    const double whole = std::trunc(days);
    // The fraction counts forward from midnight for negative days too: -1.25 gives 1899-12-29 at
    // 06:00.
    const double fraction = std::fabs(days - whole);
    const QDate date = kDayZero.addDays(static_cast<qint64>(whole));
    int msecs = static_cast<int>(std::llround(fraction * kMsPerDay));
    // Rounding a fraction just under 1 can reach a whole day, so it is held at the last
    // millisecond of the same day.
    if (msecs >= 86400000) msecs = 86400000 - 1;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(msecs));
}

double ParseFreeDate(const QString& text, const DateReading& reading) {
    if (text.isEmpty()) return kNoDate;
    const QString upper = TrimBlanks(AsciiUpper(text));
    if (upper.isEmpty()) return kNoDate;

    const SplitText split = SplitTime(upper);
    const TimeOfDay& time = split.time;
    QString s = ReorderIsoDate(TrimBlanks(split.date), reading);
    s = NormaliseWords(s);

    // A "/" date is read by numbers only when its first two fields are plain numbers; otherwise
    // the slashes become blanks and the word reading below takes over.
    if (s.contains(QLatin1Char('/'))) {
        const bool numeric = ReadNumber(GetField(s, QLatin1Char('/'), 1)).has_value() &&
                             ReadNumber(GetField(s, QLatin1Char('/'), 2)).has_value();
        if (numeric) {
            const QDate date = ReadShortDate(s, reading);
            if (date.isValid()) return WithTime(date, time);
        }
        s.replace(QLatin1Char('/'), QLatin1Char(' '));
    }

    // Words: "day month year" or "month day year". A number that cannot be read
    // stays 0, which no calendar date accepts.
    const QString first = GetField(s, QLatin1Char(' '), 1);
    const QString second = GetField(s, QLatin1Char(' '), 2);
    QString monthWord;
    int day = 0;
    int year = 0;
    // For "21 JANUARY 2018" the first word is the day, the second is the month word, and the text
    // after the second blank is the year. Years are widened below 1900 here, and below 1880 in the
    // month-first form.
    if (const std::optional<int> firstNumber = ReadNumber(first)) {
        day = *firstNumber;
        monthWord = second;
        const QString yearText = TextAfter(TextAfter(s, QStringLiteral(" ")), QStringLiteral(" "));
        if (const std::optional<int> y = ReadNumber(yearText)) year = WidenWordYear(*y, 1900);
    } else {
        monthWord = first;
        if (const std::optional<int> d = ReadNumber(second)) {
            day = *d;
            const QString yearText = TextAfter(TextAfter(s, QStringLiteral(" ")), QStringLiteral(" "));
            if (const std::optional<int> y = ReadNumber(yearText)) year = WidenWordYear(*y, 1880);
        }
    }

    // A month word of two characters or fewer, including none at all, is refused before
    // MonthFromWord reads its letters.
    if (monthWord.size() <= 2) return kNoDate;
    const int month = MonthFromWord(monthWord);
    // When the first letter names no month, the text is tried as a numeric date with a time.
    if (month == 0) return ReadShortDateTime(s, reading);
    const QDate date(year, month, day);
    // A text without a readable year leaves year 0, so "21 JANUARY" alone gives kNoDate.
    if (year < 1) return kNoDate;
    return WithTime(date, time);
}

} // namespace pv
