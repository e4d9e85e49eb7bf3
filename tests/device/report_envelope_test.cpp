#include "device/report_envelope.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct EnvelopeCase {
    const char* name;
    uint8_t mode;
    size_t count;
    uint8_t expectedId;
    size_t expectedLength;  // bytes sent
    size_t payloadSent;     // payload bytes that make it into the sent part
};

// Each row is a rule of the envelope table: mode 1 carries 63 payload bytes behind ID 0x81, modes
// 2 and 3 carry 64 behind ID 0, and with no device matched (mode 0) the report is the caller's
// count long, so the last payload byte is cut.
const EnvelopeCase kEnvelopeCases[] = {
    {"Mode1FourBytes", 1, 4, 0x81, 64, 4},
    {"Mode1FullPayloadLosesThe64th", 1, 64, 0x81, 64, 63},
    {"Mode2SixBytes", 2, 6, 0x00, 65, 6},
    {"Mode3FullPayload", 3, 64, 0x00, 65, 64},
    {"Mode2CountZero", 2, 0, 0x00, 65, 0},
    {"Mode0CutsLastByte", 0, 6, 0x03, 6, 5},
    {"Mode0CountZero", 0, 0, 0x03, 0, 0},
    {"UnknownModeIsMode0", 7, 3, 0x03, 3, 2},
};

class EnvelopeTest : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, StagesIdPayloadAndZeroFill) {
    const EnvelopeCase& c = GetParam();
    std::vector<uint8_t> payload(c.count);
    std::iota(payload.begin(), payload.end(), uint8_t{0xA0});

    uint8_t report[HID_TX_REPORT_SIZE];
    std::fill(std::begin(report), std::end(report), uint8_t{0xEE});
    const size_t length = StageOutputReport(c.mode, payload.data(), c.count, report);

    EXPECT_EQ(length, c.expectedLength);
    EXPECT_EQ(report[0], c.expectedId);
    for (size_t i = 0; i < HID_MAX_PAYLOAD; ++i) {
        const uint8_t expected = i < c.count ? payload[i] : 0;
        ASSERT_EQ(report[1 + i], expected) << "payload byte " << i;
    }
    // What is sent holds exactly the payload bytes the envelope allows.
    const size_t sentPayload = length == 0 ? 0 : length - 1;
    EXPECT_EQ(std::min(sentPayload, c.count), c.payloadSent);
}

INSTANTIATE_TEST_SUITE_P(Modes, EnvelopeTest, testing::ValuesIn(kEnvelopeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnvelopeTest, CountAbove64IsCappedAtTheStagingBuffer) {
    std::vector<uint8_t> payload(100, 0x5A);
    uint8_t report[HID_TX_REPORT_SIZE];
    EXPECT_EQ(StageOutputReport(2, payload.data(), payload.size(), report), 65u);
    EXPECT_EQ(report[64], 0x5A);
}

TEST(EnvelopeTest, InputRequestLengthPerMode) {
    EXPECT_EQ(InputRequestLength(1, 64), 64u);
    EXPECT_EQ(InputRequestLength(2, 64), 65u);
    EXPECT_EQ(InputRequestLength(3, 10), 65u);
    EXPECT_EQ(InputRequestLength(0, 10), 10u);
}

}  // namespace
