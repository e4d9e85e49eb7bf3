// The recording a test waits on instead of sleeping.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sim/sim_report_log.h"

namespace {

TEST(SimReportLogTest, WaitEndsOnceAnotherThreadHasRecordedEnough) {
    CSimReportLog log;
    // Small enough for the loop index to fit in one byte, so each record can be told from the
    // others by its second byte.
    constexpr size_t kReports = 50;
    std::thread writer([&] {
        for (size_t i = 0; i < kReports; ++i) {
            log.Record(SimDirection::Out, {0x00, static_cast<uint8_t>(i)});
        }
        // Recorded after all the output reports, so it must be the last record in the snapshot.
        log.Record(SimDirection::In, {0x00, 0xFF});
    });
    // These waits run while the writer is still recording. They use EXPECT and not ASSERT, because
    // leaving the test before the join would destroy a running thread object and end the process.
    EXPECT_TRUE(log.WaitForCount(SimDirection::Out, kReports, 10000));
    EXPECT_TRUE(log.WaitForCount(SimDirection::In, 1, 10000));
    writer.join();
    // The writer is finished, so the totals can no longer rise. One more than was recorded must
    // fail, both with no wait at all and after a real wait of 20 ms.
    EXPECT_FALSE(log.WaitForCount(SimDirection::Out, kReports + 1, 0));
    EXPECT_FALSE(log.WaitForCount(SimDirection::In, 2, 20));

    const std::vector<SimReportRecord> records = log.Snapshot();
    ASSERT_EQ(records.size(), kReports + 1);
    for (size_t i = 0; i < kReports; ++i) {
        EXPECT_EQ(records[i].direction, SimDirection::Out);
        EXPECT_EQ(records[i].bytes, (std::vector<uint8_t>{0x00, static_cast<uint8_t>(i)}));
        // Equal times are allowed, since two records can fall on the same clock tick.
        if (i > 0) {
            EXPECT_GE(records[i].time, records[i - 1].time);
        }
    }
    EXPECT_EQ(records.back().direction, SimDirection::In);
}

TEST(SimReportLogTest, ClearStartsTheCountsAgain) {
    CSimReportLog log;
    log.Record(SimDirection::Out, {1});
    log.Record(SimDirection::In, {2});
    log.Clear();
    EXPECT_TRUE(log.Snapshot().empty());
    EXPECT_FALSE(log.WaitForCount(SimDirection::Out, 1, 0));
    log.Record(SimDirection::Out, {3});
    EXPECT_EQ(log.Count(SimDirection::Out), 1u);
    EXPECT_EQ(log.Count(SimDirection::In), 0u);
    EXPECT_EQ(log.Reports(SimDirection::Out), std::vector<std::vector<uint8_t>>{{3}});
}

// A long update must not grow the log without end; the counts, which tests wait on, still see
// every record.
TEST(SimReportLogTest, KeepsTheMostRecentRecordsAndCountsThemAll) {
    CSimReportLog log;
    constexpr size_t kExtra = 10;
    // Spreads the index over three bytes, lowest first, so that records stay distinct past 255:
    // 266 becomes {10, 1, 0}.
    auto bytesOf = [](size_t i) {
        return std::vector<uint8_t>{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8),
                                    static_cast<uint8_t>(i >> 16)};
    };
    for (size_t i = 0; i < SIM_REPORT_LOG_KEEP + kExtra; ++i) {
        // Directions alternate, even indices going out. The 10 records that drop off are therefore
        // 5 of each direction, which leaves the kept ones evenly split.
        log.Record(i % 2 == 0 ? SimDirection::Out : SimDirection::In, bytesOf(i));
    }
    const std::vector<SimReportRecord> records = log.Snapshot();
    ASSERT_EQ(records.size(), SIM_REPORT_LOG_KEEP);
    // Indices 0 to 9 have been pushed out, so the oldest record kept is number 10.
    EXPECT_EQ(records.front().bytes, bytesOf(kExtra)) << "the oldest went first";
    EXPECT_EQ(records.back().bytes, bytesOf(SIM_REPORT_LOG_KEEP + kExtra - 1));
    // Reports sees only what is kept, while Count below includes the 5 output records that were
    // dropped.
    EXPECT_EQ(log.Reports(SimDirection::Out).size(), SIM_REPORT_LOG_KEEP / 2);
    EXPECT_EQ(log.Count(SimDirection::Out), (SIM_REPORT_LOG_KEEP + kExtra) / 2);
    EXPECT_EQ(log.Count(SimDirection::In), (SIM_REPORT_LOG_KEEP + kExtra) / 2);
    EXPECT_TRUE(log.WaitForCount(SimDirection::Out, (SIM_REPORT_LOG_KEEP + kExtra) / 2, 0));
    EXPECT_FALSE(log.WaitForCount(SimDirection::Out, (SIM_REPORT_LOG_KEEP + kExtra) / 2 + 1, 0));
    // Clear must reset the running totals too, not just the records still kept.
    log.Clear();
    EXPECT_EQ(log.Count(SimDirection::In), 0u);
}

}  // namespace
