/*
 * Checks the text helpers the configuration code relies on: text around separators, counting,
 * stripping and replacing, 1-based fields in '|' records, path stems and trailing slashes, and
 * free-form date reading. Most tests are driven by tables, either as parameterized suites or as
 * local arrays looped over with the input printed on failure. ParseFreeDate turns a date text into
 * a day count, or kNoDate when it cannot read it. DateTimeFromDays turns the count back into a
 * QDateTime for comparison. The reading's current year is set by hand, so the results never depend
 * on the clock.
 */
#include "StringManip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using pv::DateReading;

// --- Text around separators --------------------------------------------------

TEST(TextAround, BeforeAfterBetween) {
    // When the separator is absent, TextBefore gives the whole text and TextAfter gives nothing.
    EXPECT_EQ(pv::TextBefore("abc", "~"), QString("abc"));
    EXPECT_EQ(pv::TextAfter("abc", "~"), QString());
    EXPECT_EQ(pv::TextBefore("12~R01.tif", "~"), QString("12"));
    // The split happens at the first occurrence of the separator; later separators stay in the
    // tail.
    EXPECT_EQ(pv::TextAfter("12~R01~x.tif", "~"), QString("R01~x.tif"));
    EXPECT_EQ(pv::TextAfter("a::b::c", "::"), QString("b::c"));
    // An empty separator counts as not found, with the same results as a missing one.
    EXPECT_EQ(pv::TextBefore("abc", ""), QString("abc"));
    EXPECT_EQ(pv::TextAfter("abc", ""), QString());
    EXPECT_EQ(pv::TextBetween("name <value> rest", "<", ">"), QString("value"));
    // Without the opening text the result is empty, even though a closing '>' is present.
    EXPECT_EQ(pv::TextBetween("no open >x", "<", ">"), QString());
    // Without a closing text, everything after the opening text is taken.
    EXPECT_EQ(pv::TextBetween("<open only", "<", ">"), QString("open only"));
}

TEST(TextAround, CountStripRemove) {
    EXPECT_EQ(pv::CountOf("a|b|c", "|"), 2);
    // Matches do not overlap: "aaaa" holds two "aa", and "aaa" holds only one. An empty needle
    // counts zero.
    EXPECT_EQ(pv::CountOf("aaaa", "aa"), 2);
    EXPECT_EQ(pv::CountOf("aaa", "aa"), 1);
    EXPECT_EQ(pv::CountOf("", "|"), 0);
    EXPECT_EQ(pv::CountOf("abc", ""), 0);
    // Every character of the set is removed wherever it occurs; an empty set leaves the text
    // unchanged.
    EXPECT_EQ(pv::StripChars("1-2 3/4", "- /"), QString("1234"));
    EXPECT_EQ(pv::StripChars("abc", ""), QString("abc"));
    // Every occurrence of the character goes, including repeated and trailing ones.
    EXPECT_EQ(pv::RemoveChar("a b  c ", ' '), QString("abc"));
}

// --- Paths as text ------------------------------------------------------------

TEST(PathText, TrailingSlashAndExtension) {
    // Function pointers let one table mix cases for both helpers.
    const auto slash = &pv::WithTrailingSlash;
    const auto stem = &pv::WithoutExtension;
    const struct {
        QString (*function)(const QString&);
        const char* in;
        const char* out;
    } cases[] = {
        {slash, "/var/lib/PageVaneNG", "/var/lib/PageVaneNG/"},
        {slash, "/var/lib/PageVaneNG/", "/var/lib/PageVaneNG/"},
        {slash, "/var/lib//", "/var/lib/"},
        {slash, "/", "/"},
        {slash, "", ""},
        {stem, "12~R01.tif", "12~R01"},
        {stem, "/store/123/12~R01.TIF", "/store/123/12~R01"},
        {stem, "12~R01.tif.eml", "12~R01.tif"},
        {stem, "12~R01", "12~R01"},
        {stem, "a.b/12~R01", "a.b/12~R01"},
        {stem, ".profile", ""},
        {stem, "", ""},
    };
    // WithTrailingSlash folds several trailing slashes into one and leaves empty text empty.
    // WithoutExtension drops only the last extension, in any case, and only inside the last path
    // part, so "a.b/12~R01" stays whole and ".profile" becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(c.function(c.in), QString(c.out)) << c.in;
}

TEST(TextAround, ReplaceAllScansLeftToRightWithoutOverlap) {
    // Scanning goes left to right and resumes after each replacement. For "aaa" the match at 0
    // becomes "b", scanning resumes at 2, and the single "a" left over gives "ba".
    EXPECT_EQ(pv::ReplaceAll("aaa", "aa", "b"), QString("ba"));
    EXPECT_EQ(pv::ReplaceAll("x.y.z", ".", "::"), QString("x::y::z"));
    // The inserted text is not scanned again, so a replacement that contains the pattern cannot
    // loop.
    EXPECT_EQ(pv::ReplaceAll("abab", "ab", "abab"), QString("abababab"));
    EXPECT_EQ(pv::ReplaceAll("", "a", "b"), QString());
    // An empty pattern leaves the text as it is.
    EXPECT_EQ(pv::ReplaceAll("abc", "", "x"), QString("abc"));
    EXPECT_EQ(pv::ReplaceAll("abc", "b", ""), QString("ac"));
}

// --- Fields --------------------------------------------------------------------

struct GetFieldCase {
    const char* text;
    // Fields are numbered from 1.
    int n;
    const char* expected;
};

class GetFieldTable : public ::testing::TestWithParam<GetFieldCase> {};

TEST_P(GetFieldTable, ReadsField) {
    const GetFieldCase c = GetParam();
    // fromLatin1 maps each byte of the table text to one character.
    EXPECT_EQ(pv::GetField(QString::fromLatin1(c.text), '|', c.n), QString::fromLatin1(c.expected))
        << "text \"" << c.text << "\" field " << c.n;
}

// Field 0, negative fields and fields past the last one all read as empty. In "||x|" the two
// leading separators give empty fields 1 and 2, so x is field 3, and field 4 after the trailing
// separator is empty.
INSTANTIATE_TEST_SUITE_P(Cases, GetFieldTable,
                         ::testing::Values(GetFieldCase{"a|b|c", 1, "a"}, GetFieldCase{"a|b|c", 2, "b"},
                                           GetFieldCase{"a|b|c", 3, "c"}, GetFieldCase{"a|b", 3, ""},
                                           GetFieldCase{"a|b|c", 4, ""}, GetFieldCase{"a|b|c", 0, ""},
                                           GetFieldCase{"a|b|c", -1, ""}, GetFieldCase{"", 1, ""},
                                           GetFieldCase{"||x|", 3, "x"}, GetFieldCase{"||x|", 4, ""},
                                           GetFieldCase{"abc", 1, "abc"}, GetFieldCase{"|", 1, ""},
                                           GetFieldCase{"5|Image Path|/data/img/|Store", 3, "/data/img/"}));

struct SetFieldCase {
    const char* text;
    int n;
    const char* value;
    const char* expected;
};

class SetFieldTable : public ::testing::TestWithParam<SetFieldCase> {};

TEST_P(SetFieldTable, ReplacesField) {
    const SetFieldCase c = GetParam();
    EXPECT_EQ(pv::SetField(QString::fromLatin1(c.text), '|', c.n, QString::fromLatin1(c.value)),
              QString::fromLatin1(c.expected))
        << "text \"" << c.text << "\" field " << c.n << " value " << c.value;
}

// Writing a field beyond the end pads with empty fields: "" with field 3 gives "||x|". A written
// last field gets a closing separator, so "a" becomes "x|" and "a|b|c" at field 3 becomes
// "a|b|x|". Field 0 leaves the text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFieldTable,
    ::testing::Values(SetFieldCase{"", 3, "x", "||x|"}, SetFieldCase{"", 1, "x", "x|"},
                      SetFieldCase{"a|b|c", 1, "x", "x|b|c"}, SetFieldCase{"a|b|c", 2, "x", "a|x|c"},
                      SetFieldCase{"a|b|c", 3, "x", "a|b|x|"}, SetFieldCase{"a|b|c|", 3, "x", "a|b|x|"},
                      SetFieldCase{"a|b|c|d", 2, "", "a||c|d"}, SetFieldCase{"a|b|c|", 4, "x", "a|b|c|x|"},
                      SetFieldCase{"a|b|c", 4, "x", ""}, SetFieldCase{"a|b|c", 5, "x", ""},
                      SetFieldCase{"a", 1, "x", "x|"}, SetFieldCase{"a|b", 0, "x", "a|b"}));

TEST(Fields, SetThenGetRoundTrips) {
    // A record of four fields; replacing field 3 must leave fields 2 and 4 readable unchanged.
    QString record = "7|Media Path|/media/|Archive media";
    record = pv::SetField(record, '|', 3, "/mnt/cd/");
    EXPECT_EQ(pv::GetField(record, '|', 3), QString("/mnt/cd/"));
    EXPECT_EQ(pv::GetField(record, '|', 2), QString("Media Path"));
    EXPECT_EQ(pv::GetField(record, '|', 4), QString("Archive media"));
}

// --- Free-form dates -------------------------------------------------------------

struct DateCase {
    const char* text;
    const char* expected; // "yyyy-MM-dd HH:mm:ss.zzz", or nullptr for the failure value
    // Day-first applies unless a case asks for month-first.
    DateReading::Order order = DateReading::Order::DayFirst;
};

// Lets gtest print the case's text, rather than raw bytes, when a parameterized case fails.
std::ostream& operator<<(std::ostream& os, const DateCase& c) {
    return os << '"' << c.text << '"';
}

class FreeDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(FreeDate, Reads) {
    const DateCase c = GetParam();
    DateReading reading;
    reading.order = c.order;
    // A fixed year makes two-digit years and stamps without a year give the same result on every
    // run.
    reading.currentYear = 2026;
    const double days = pv::ParseFreeDate(QString::fromLatin1(c.text), reading);
    // Failure cases must give kNoDate exactly; the message shows what the text was wrongly read
    // as.
    if (!c.expected) {
        EXPECT_EQ(days, pv::kNoDate) << "read as "
                                     << pv::DateTimeFromDays(days).toString(Qt::ISODateWithMs).toStdString();
        return;
    }
    ASSERT_NE(days, pv::kNoDate);
    // The comparison includes milliseconds, so any lost fraction of a second shows.
    EXPECT_EQ(pv::DateTimeFromDays(days).toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString(), c.expected);
}

constexpr auto kMonthFirst = DateReading::Order::MonthFirst;

// PM adds 12 only to hours below 12, and 12 AM becomes hour 0. Ordinals and weekday names are
// accepted, and the time may come before the date. An out-of-range time falls back to midnight and
// keeps the date.
INSTANTIATE_TEST_SUITE_P(
    Words, FreeDate,
    ::testing::Values(DateCase{"21 Jan 2018 02:05 PM", "2018-01-21 14:05:00.000"},
                      DateCase{"21 Jan 2018 2:05 PM", "2018-01-21 12:00:00.000"}, // one-digit hour reads as 0
                      DateCase{"21 Jan 18", "1918-01-21 00:00:00.000"},
                      DateCase{"21 Jan 5", "2005-01-21 00:00:00.000"},
                      DateCase{"Sunday, 21st January 2018 14:05:30", "2018-01-21 14:05:30.000"},
                      DateCase{"January 21, 2018", "2018-01-21 00:00:00.000"},
                      DateCase{"Aug 3rd 2020", "2020-08-03 00:00:00.000"},
                      DateCase{"14:05 21 Jan 2018", "2018-01-21 14:05:00.000"},
                      DateCase{"Tue 14:05:06.789 3 March 2020", "2020-03-03 14:05:06.789"},
                      DateCase{"21 Jan 2018 12:30 AM", "2018-01-21 00:30:00.000"},
                      DateCase{"21 Jan 2018 12:30 PM", "2018-01-21 12:30:00.000"},
                      DateCase{"21 Jan 2018 13:30 PM", "2018-01-21 13:30:00.000"},
                      DateCase{"21 Jan 2018 25:61:70", "2018-01-21 00:00:00.000"},
                      DateCase{"29 Feb 2020", "2020-02-29 00:00:00.000"},
                      DateCase{"the 4th of July, 1999", nullptr}, // a word before the day spoils the reading
                      DateCase{"4th of July, 1999", "1999-07-04 00:00:00.000"}));

// Full month names, three-letter forms and "Sept" are all accepted.
INSTANTIATE_TEST_SUITE_P(Months, FreeDate,
                         ::testing::Values(DateCase{"1 Jan 2020", "2020-01-01 00:00:00.000"},
                                           DateCase{"1 February 2020", "2020-02-01 00:00:00.000"},
                                           DateCase{"1 Mar 2020", "2020-03-01 00:00:00.000"},
                                           DateCase{"1 April 2020", "2020-04-01 00:00:00.000"},
                                           DateCase{"1 May 2020", "2020-05-01 00:00:00.000"},
                                           DateCase{"1 June 2020", "2020-06-01 00:00:00.000"},
                                           DateCase{"1 Jul 2020", "2020-07-01 00:00:00.000"},
                                           DateCase{"1 August 2020", "2020-08-01 00:00:00.000"},
                                           DateCase{"1 Sept 2020", "2020-09-01 00:00:00.000"},
                                           DateCase{"1 Oct 2020", "2020-10-01 00:00:00.000"},
                                           DateCase{"1 Nov 2020", "2020-11-01 00:00:00.000"},
                                           DateCase{"1 Dec 2020", "2020-12-01 00:00:00.000"}));

// Day-first reads 03/04 as 3 April, and month-first swaps the two. Year-first dates ignore the
// order setting. A stamp without a year takes the reading's current year.
INSTANTIATE_TEST_SUITE_P(
    Numeric, FreeDate,
    ::testing::Values(DateCase{"21/01/2018 14:05:00", "2018-01-21 14:05:00.000"},
                      DateCase{"03/04/2018", "2018-04-03 00:00:00.000"},
                      DateCase{"03/04/2018", "2018-03-04 00:00:00.000", kMonthFirst},
                      DateCase{"03.04.18", "2018-04-03 00:00:00.000"},
                      DateCase{"3-4-99", "1999-04-03 00:00:00.000"},
                      DateCase{"2018-01-21", "2018-01-21 00:00:00.000"},
                      DateCase{"2018-01-21", "2018-01-21 00:00:00.000", kMonthFirst},
                      DateCase{"2018-01-21 14:05:00", "2018-01-21 14:05:00.000"},
                      DateCase{"13/12 14:01:32", "2026-12-13 14:01:32.000"}, // log line stamp: this year
                      DateCase{"12/13 14:01:32", "2026-12-13 14:01:32.000", kMonthFirst}));

// Impossible days, a month word the reader does not know, a word month with no year, a bare time,
// oversized numbers and month 13 all give kNoDate.
INSTANTIATE_TEST_SUITE_P(Failures, FreeDate,
                         ::testing::Values(DateCase{"", nullptr}, DateCase{"   ", nullptr},
                                           DateCase{"Feb", nullptr}, DateCase{"30 Feb 2018", nullptr},
                                           DateCase{"Feb 29 2019", nullptr}, DateCase{"31/02/2018", nullptr},
                                           DateCase{"21 Xyz 2018", nullptr}, DateCase{"21 Jan", nullptr},
                                           DateCase{"14:05", nullptr}, DateCase{"hello world", nullptr},
                                           DateCase{"99999999999 Jan 2018", nullptr},
                                           DateCase{"1 Jan 99999", nullptr}, DateCase{":", nullptr},
                                           DateCase{"//", nullptr}, DateCase{"2018-13-45", nullptr}));

// The whole part counts days from the zero point and the fraction is the time of day: the second
// day after it at 06:00 gives 2 + 6/24 = 2.25, and noon adds 0.5.
TEST(FreeDateValue, CountsDaysFromTheEndOf1899) {
    DateReading reading;
    reading.currentYear = 2026;
    EXPECT_DOUBLE_EQ(pv::ParseFreeDate("Dec 30 1899", reading), 0.0);
    EXPECT_DOUBLE_EQ(pv::ParseFreeDate("1 Jan 1900 06:00", reading), 2.25);
    EXPECT_DOUBLE_EQ(pv::ParseFreeDate("21 Jan 2018 12:00", reading), 43121.5);
}

TEST(FreeDateValue, TwoDigitYearsFollowTheWindowOfTheCurrentYear) {
    DateReading reading;
    reading.currentYear = 2026;
    // Years written with two digits land in 1976..2075.
    EXPECT_EQ(pv::DateTimeFromDays(pv::ParseFreeDate("01/01/76", reading)).date().year(), 1976);
    EXPECT_EQ(pv::DateTimeFromDays(pv::ParseFreeDate("01/01/75", reading)).date().year(), 2075);
    EXPECT_EQ(pv::DateTimeFromDays(pv::ParseFreeDate("01/01/0076", reading)).date().year(), 76);
}

TEST(FreeDateValue, NeverThrowsOnArbitraryText) {
    // A sweep over short texts made of the characters the reader reacts to.
    const QString alphabet = QStringLiteral("0129:/-. APMJANFEBSTNDX,");
    for (int a = 0; a < alphabet.size(); ++a)
        for (int b = 0; b < alphabet.size(); ++b)
            for (int c = 0; c < alphabet.size(); ++c) {
                const QString text =
                    QString("1") + alphabet[a] + alphabet[b] + "2" + alphabet[c] + "2018 1:2";
                const double days = pv::ParseFreeDate(text);
                // Any result other than kNoDate must be finite: no NaN or infinity may leak out of
                // odd input.
                EXPECT_TRUE(days == pv::kNoDate || std::isfinite(days)) << text.toStdString();
            }
}

TEST(DayCount, ConvertsBothWays) {
    const QDateTime t(QDate(2018, 1, 21), QTime(14, 5, 6, 789));
    const double days = pv::DaysFromDateTime(t);
    // Converting to days and back keeps the milliseconds.
    EXPECT_EQ(pv::DateTimeFromDays(days), t);
    // Before the zero point the whole part still counts days, while the fraction adds time
    // forward. The day before day 0 at 06:00 is therefore -1 and 0.25 written as -1.25, not the
    // linear -0.75.
    EXPECT_DOUBLE_EQ(pv::DaysFromDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_EQ(pv::DateTimeFromDays(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}

} // namespace
