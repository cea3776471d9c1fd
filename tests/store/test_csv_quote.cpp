#include "CsvQuote.h"

#include <gtest/gtest.h>

namespace {

TEST(CSVQuote, QuotesDoublesQuotesAndKeepsRowBreaksOutOfValues) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"abc", "\"abc\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"one\r\ntwo", "\"one\ntwo\""}, // CR LF: the CR is dropped, the LF stays
        {"one\rtwo", "\"one\ntwo\""},   // a lone CR becomes LF
        {"one\ntwo", "\"one\ntwo\""},   // a lone LF stays
        {"end\r", "\"end\n\""},
        {"\r\r\n", "\"\n\n\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const Case& c : cases) {
        const QString out = pv::CSVQuote(QString::fromUtf8(c.in));
        EXPECT_EQ(out, QString::fromUtf8(c.out)) << "input: " << c.in;
        EXPECT_FALSE(out.contains(QLatin1String("\r\n"))) << c.in;
    }
    EXPECT_EQ(pv::CSVQuote(QStringLiteral("Ärztin")), QStringLiteral("\"Ärztin\""));
}

} // namespace
