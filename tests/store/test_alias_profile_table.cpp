// The process-wide alias profile table, filled on one thread and read on others.

#include "AliasProfileTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A table of generation n: the header and n profile lines, each naming n.
QStringList Generation(int n) {
    QStringList lines{QStringLiteral("\"ProfileID\",\"ProfileName\"")};
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("%1,\"gen%2\"").arg(i).arg(n);
    return lines;
}

TEST(AliasProfileTable, ReadersOnOtherThreadsNeverSeeATableHalfReplaced) {
    pv::AliasProfileTable& table = pv::AliasProfileTable::Instance();
    table.SetLines(Generation(1));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                const QStringList lines = table.Lines();
                const int n = int(lines.size()) - 1;
                for (int i = 1; i < lines.size(); ++i)
                    if (!lines[i].endsWith(QStringLiteral("\"gen%1\"").arg(n))) {
                        ++torn;
                        break;
                    }
                const int count = table.ProfileCount();
                if (count < 0 || count > 12) ++torn;
                ++reads;
            }
        });
    // The filling thread replaces and clears it, as loading the profiles does.
    int round = 0;
    while (round < 3000 || reads.load() < 1000) {
        ++round;
        if (round % 5 == 0)
            table.Clear();
        else
            table.SetLines(Generation(1 + round % 12));
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    table.Clear();
    EXPECT_EQ(table.ProfileCount(), 0);
}

} // namespace
