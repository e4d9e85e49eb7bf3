// The recording a test waits on instead of sleeping.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sim/sim_report_log.h"

namespace {

TEST(SimReportLogTest, WaitEndsOnceAnotherThreadHasRecordedEnough) {
    CSimReportLog log;
    constexpr size_t kReports = 50;
    std::thread writer([&] {
        for (size_t i = 0; i < kReports; ++i) {
            log.Record(SimDirection::Out, {0x00, static_cast<uint8_t>(i)});
        }
        log.Record(SimDirection::In, {0x00, 0xFF});
    });
    EXPECT_TRUE(log.WaitForCount(SimDirection::Out, kReports, 10000));
    EXPECT_TRUE(log.WaitForCount(SimDirection::In, 1, 10000));
    writer.join();
    EXPECT_FALSE(log.WaitForCount(SimDirection::Out, kReports + 1, 0));
    EXPECT_FALSE(log.WaitForCount(SimDirection::In, 2, 20));

    const std::vector<SimReportRecord> records = log.Snapshot();
    ASSERT_EQ(records.size(), kReports + 1);
    for (size_t i = 0; i < kReports; ++i) {
        EXPECT_EQ(records[i].direction, SimDirection::Out);
        EXPECT_EQ(records[i].bytes, (std::vector<uint8_t>{0x00, static_cast<uint8_t>(i)}));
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

}  // namespace
