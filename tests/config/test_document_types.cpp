#include "DocumentTypes.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct HeightCase {
    qint64 pixels;
    qint64 dpi;
    std::optional<qint64> units;
};

TEST(DocumentHeightUnits, UsesTheFactor250Point4AndTruncates) {
    const HeightCase cases[] = {
        {1000, 100, 2504}, // with 254 this would be 2540
        {300, 300, 250},   // 250.4 truncated
        {1748, 300, 1458}, // 1458.997 truncated, not rounded
        {635, 313, 508},   // exactly 508; a floating point product gives 507.99999
        {0, 300, 0},
        {1000, 0, std::nullopt},
        {1000, -300, std::nullopt},
        {-1, 300, std::nullopt},
        {std::numeric_limits<qint64>::max(), 300, std::nullopt},
    };
    for (const HeightCase& c : cases)
        EXPECT_EQ(pv::DocumentHeightUnits(c.pixels, c.dpi), c.units)
            << c.pixels << " px at " << c.dpi << " dpi";
}

struct NearestCase {
    std::vector<qint32> sizes;
    qint64 measured;
    int index;
};

TEST(NearestDocumentType, PicksSmallestDifferenceEarlierOnTies) {
    const NearestCase cases[] = {
        {{148, 90, 290}, 200, 0}, // 52 against 90's 110 and 290's 90
        {{148, 90, 290}, 219, 0}, // 71 against 71 for 290: the earlier wins
        {{148, 90, 290}, 220, 2}, // 72 against 70
        {{148, 90, 290}, 0, 1},
        {{148, 90, 290}, -40, 1},
        {{148, 90, 290}, std::numeric_limits<qint64>::max(), 2},
        {{148, 90, 290}, std::numeric_limits<qint64>::min(), 1},
        {{240, 240, 240}, 10, 0}, // equal sizes: the first
        {{290, 148}, 219, 0},     // a tie in the other order keeps the earlier type
        // Differences beyond 32 bits: 2^31 against 2^31 - 1.
        {{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()}, 0, 1},
        {{}, 200, -1}, // no document types
    };
    for (const NearestCase& c : cases)
        EXPECT_EQ(pv::NearestDocumentType(c.measured, c.sizes), c.index) << "measured " << c.measured;
}

TEST(NearestDocumentType, ReadsSizesFromDocumentRecords) {
    struct Definition {
        const char* reference;
        qint32 size;
    };
    const std::vector<Definition> types = {{"A5", 148}, {"Medicare", 90}, {"A4", 290}, {"Tear Off", 240}};
    const auto size = [](const Definition& d) { return d.size; };
    // 105 px at 100 dpi measures 262: a tear-off form. With the factor 254 it would
    // measure 266 and be taken for A4.
    EXPECT_EQ(pv::NearestDocumentType(*pv::DocumentHeightUnits(105, 100), types, size), 3);
    EXPECT_EQ(pv::NearestDocumentType(*pv::DocumentHeightUnits(112, 100), types, size), 2);
    EXPECT_EQ(pv::NearestDocumentType(100, std::vector<Definition>{}, size), -1);
}

} // namespace
