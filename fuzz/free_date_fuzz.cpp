// libFuzzer target: ParseFreeDate, the reader of the free-form dates and times that come
// from log lines, setup values and typed searches, in both numeric date orders. Invariant:
// the answer is kNoDate or a finite day count inside the years 1 to 9999.

#include "FuzzSupport.h"
#include "StringManip.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 512) return 0;
    // The first byte picks the reading; the rest is the text, as UTF-8.
    pv::DateReading reading;
    reading.order = (data[0] & 1) ? pv::DateReading::Order::MonthFirst : pv::DateReading::Order::DayFirst;
    reading.currentYear = (data[0] & 2) ? 0 : 1990 + (data[0] >> 2);
    const QString text = QString::fromUtf8(pvfuzz::Bytes(data + 1, size - 1));
    const double value = pv::ParseFreeDate(text, reading);
    // 1 January of the year 1 and 31 December 9999 as days since 30 December 1899.
    constexpr double kFirst = -693594.0;
    constexpr double kLast = 2958466.0;
    PV_FUZZ_CHECK(value == pv::kNoDate || (std::isfinite(value) && value >= kFirst && value < kLast),
                  QStringLiteral("\"%1\" read as %2").arg(text).arg(value, 0, 'f', 6));
    return 0;
}
