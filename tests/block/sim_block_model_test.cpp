// The simulated row-3 controller on its own: its reply bytes, what it stores, and its faults.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "sim/sim_block_model.h"

namespace {

// A request report as a host sends it: [0x00][marker 5][fields][data], zero-filled to 65 bytes.
std::vector<uint8_t> Request(uint16_t command, uint32_t length, uint32_t address,
                             std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> report(65, 0);
    report[1] = 5;
    StoreLe16(&report[2], command);
    StoreLe32(&report[6], length);
    StoreLe32(&report[10], length);
    StoreLe32(&report[14], address);
    std::copy(data.begin(), data.end(), report.begin() + 18);
    return report;
}

// The model's answers to one report; empty when it stays silent.
std::vector<std::vector<uint8_t>> Answer(CSimBlockModel& model, const std::vector<uint8_t>& report,
                                         bool* unplug = nullptr) {
    SimReplies replies(3, 3, 0);
    model.OnOutputReport(report, replies);
    if (unplug != nullptr) {
        *unplug = replies.UnplugRequested();
    }
    std::vector<std::vector<uint8_t>> answers;
    for (const auto& input : replies.Queued()) {
        answers.push_back(input.bytes);
    }
    return answers;
}

std::vector<uint8_t> Golden(std::vector<uint8_t> head) {
    head.resize(65, 0);
    return head;
}

TEST(SimBlockModelTest, InformationReplyCarriesTheRecordOfTheAreaAskedFor) {
    SimBlockSettings settings;
    settings.records[1].version = 0x00020105;
    settings.records[1].serial = {0x11223344, 0x55667788, 0x99AABBCC};
    settings.records[1].serialAddr = 0x0800F000;
    settings.records[1].versionAddr = 0x0800F010;
    settings.records[1].revision = 0x0102;
    CSimBlockModel model(settings);

    // clang-format off
    const auto expected = Golden({
        0x00,                                            // report ID
        0x00, 0x05, 0x00, 0x00, 0xC0, 0x00,              // lead, marker, status 0, echo 0xC0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // reserved
        0, 0, 0, 0,                                      // record: not interpreted
        0x05, 0x01, 0x02, 0x00,                          // FwVersion
        0x44, 0x33, 0x22, 0x11,                          // Serial
        0x88, 0x77, 0x66, 0x55,
        0xCC, 0xBB, 0xAA, 0x99,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // not interpreted
        0x00, 0xF0, 0x00, 0x08,                          // SerialAddr
        0x10, 0xF0, 0x00, 0x08,                          // VersionAddr
        0x02, 0x01,                                      // Revision
    });
    // clang-format on
    EXPECT_EQ(Answer(model, Request(0xC0, 46, 0x80000000)),
              std::vector<std::vector<uint8_t>>{expected});
    // A retry carries neither length nor address and gets the record asked for last.
    EXPECT_EQ(Answer(model, Request(0xC0, 0, 0)), std::vector<std::vector<uint8_t>>{expected});
    EXPECT_NE(Answer(model, Request(0xC0, 46, 0)), std::vector<std::vector<uint8_t>>{expected});
}

TEST(SimBlockModelTest, StoresWritesWhereBitThirtyOneSelectsTheSecondArea) {
    CSimBlockModel model;
    EXPECT_EQ(
        Answer(model, Request(3, 3, 0x80004000, {1, 2, 3})),
        std::vector<std::vector<uint8_t>>{Golden({0x00, 0x00, 0x05, 0x00, 0x00, 0x03, 0x00})});
    Answer(model, Request(2, 2, 0x00004001, {9, 9}));
    EXPECT_EQ(model.FlashBytes(0x80004000, 4), (std::vector<uint8_t>{1, 2, 3, 0xFF}));
    EXPECT_EQ(model.FlashBytes(0x00004000, 4), (std::vector<uint8_t>{0xFF, 9, 9, 0xFF}));
    EXPECT_EQ(model.FlashByteCount(), 5u);
}

TEST(SimBlockModelTest, ReportsThatAreNoRequestGetNoAnswer) {
    CSimBlockModel model;
    std::vector<uint8_t> foreignId = Request(7, 0, 0);
    foreignId[0] = 0x81;
    std::vector<uint8_t> foreignMarker = Request(7, 0, 0);
    foreignMarker[1] = 4;
    const std::vector<uint8_t> tooShort(10, 0);
    for (const auto& report : {foreignId, foreignMarker, tooShort}) {
        EXPECT_TRUE(Answer(model, report).empty());
    }
    EXPECT_EQ(model.State().rejectedReports, 3u);
    EXPECT_TRUE(model.State().requests.empty());
}

struct FaultCase {
    const char* name;
    SimBlockSettings settings;
    std::vector<uint16_t> commands;  // sent in this order
    // Per command: the status and echo answered, or -1 for no answer.
    std::vector<std::pair<int, uint16_t>> answers;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

SimBlockSettings With(void (*change)(SimBlockSettings&)) {
    SimBlockSettings s;
    change(s);
    return s;
}

class SimBlockFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(SimBlockFaultTest, AnswersAsSet) {
    const FaultCase& c = GetParam();
    CSimBlockModel model(c.settings);
    std::vector<std::pair<int, uint16_t>> answers;
    for (uint16_t command : c.commands) {
        const auto replies = Answer(model, Request(command, 1, 0x100, {0x5A}));
        ASSERT_LE(replies.size(), 1u);
        answers.emplace_back(replies.empty() ? -1 : LoadLe16(&replies[0][3]),
                             replies.empty() ? 0 : LoadLe16(&replies[0][5]));
    }
    EXPECT_EQ(answers, c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimBlockFaultTest,
    testing::Values(FaultCase{"BusyBeforeAccepting",
                              With([](SimBlockSettings& s) { s.busyCount = 2; }),
                              {4, 4, 4, 4},
                              {{16, 4}, {16, 4}, {0, 4}, {0, 4}}},
                    // Image-data writes 2 and 3 are refused; other writes do not count.
                    FaultCase{"RefusedWindowCountsImageDataOnly",
                              With([](SimBlockSettings& s) {
                                  s.refuseBlock = 2;
                                  s.refuseTimes = 2;
                              }),
                              {3, 2, 3, 3, 3},
                              {{0, 3}, {0, 2}, {1, 3}, {1, 3}, {0, 3}}},
                    FaultCase{"SilentCommand",
                              With([](SimBlockSettings& s) { s.silentCommand = 2; }),
                              {3, 2, 7},
                              {{0, 3}, {-1, 0}, {0, 7}}},
                    FaultCase{"NoFinish",
                              With([](SimBlockSettings& s) { s.noFinish = true; }),
                              {7, 2},
                              {{-1, 0}, {0, 2}}},
                    // The reply names the command before; before any it names 0.
                    FaultCase{"StaleEcho",
                              With([](SimBlockSettings& s) { s.staleEchoCommand = 4; }),
                              {4, 3, 4, 4},
                              {{0, 0}, {0, 3}, {0, 3}, {0, 4}}},
                    FaultCase{"UnknownCommandRefused", SimBlockSettings{}, {9}, {{1, 9}}},
                    FaultCase{"SilentRecord",
                              With([](SimBlockSettings& s) { s.records[1].silent = true; }),
                              {0xC0},  // address 0x100: bit 31 clear, the first record
                              {{0, 0xC0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimBlockModelTest, UnplugsAtTheReportSetWithoutCarryingItOut) {
    SimBlockSettings settings;
    settings.unplugAfter = 2;
    CSimBlockModel model(settings);
    bool unplug = false;
    EXPECT_EQ(Answer(model, Request(3, 1, 0x10, {1}), &unplug).size(), 1u);
    EXPECT_FALSE(unplug);
    EXPECT_TRUE(Answer(model, Request(3, 1, 0x11, {2}), &unplug).empty());
    EXPECT_TRUE(unplug);
    EXPECT_EQ(model.FlashBytes(0x10, 2), (std::vector<uint8_t>{1, 0xFF}));
    EXPECT_EQ(model.State().requests.size(), 2u) << "taken, though not carried out";
}

TEST(SimBlockModelTest, NewSettingsStartTheFaultCountsAgain) {
    SimBlockSettings settings;
    settings.busyCount = 1;
    CSimBlockModel model(settings);
    EXPECT_EQ(LoadLe16(&Answer(model, Request(4, 0, 0))[0][3]), 16);
    EXPECT_EQ(LoadLe16(&Answer(model, Request(4, 0, 0))[0][3]), 0);
    model.SetSettings(settings);
    EXPECT_EQ(LoadLe16(&Answer(model, Request(4, 0, 0))[0][3]), 16);
}

}  // namespace
