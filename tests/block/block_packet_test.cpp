// The block protocol's request bytes and the rule by which a reply answers a request.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "block/block_packet.h"
#include "device/hid.h"

namespace {

// Takes the whole fixed buffer rather than the first packet.size bytes, so a comparison with
// Golden also proves that what lies behind the used part is zero.
std::vector<uint8_t> Bytes(const BlockPacket& packet) {
    return std::vector<uint8_t>(packet.bytes, packet.bytes + BLOCK_PACKET_SIZE);
}

// 64 bytes: the given head, then zeros.
std::vector<uint8_t> Golden(std::vector<uint8_t> head) {
    // resize would also cut a head that is too long, so an expected head must fit in the packet;
    // the longest one here is 17 + 46 = 63 bytes.
    head.resize(BLOCK_PACKET_SIZE, 0);
    return head;
}

// The data pointer is null while the length is 46: the length field must still say 46, but the
// size stays at the 17 field bytes (1 + 2 + 2 + 4 + 4 + 4), since nothing is copied.
TEST(BlockPacketTest, InformationRequestAnnouncesALengthWithoutCarryingData) {
    const BlockPacket packet =
        BuildBlockPacket(nullptr, 46, 0x80000000, 46, BLOCK_CMD_READ_INFO, 0);
    EXPECT_EQ(packet.size, 17u);
    EXPECT_EQ(Bytes(packet), Golden({0x05,                       // marker
                                     0xC0, 0x00,                 // command 192
                                     0x00, 0x00,                 // parameter
                                     0x2E, 0x00, 0x00, 0x00,     // length 46
                                     0x2E, 0x00, 0x00, 0x00,     // total 46
                                     0x00, 0x00, 0x00, 0x80}));  // address: the flag alone
}

TEST(BlockPacketTest, LengthAboveTheLimitIsCappedAndOnlyThatMuchCopied) {
    std::array<uint8_t, 60> data{};
    for (size_t i = 0; i < data.size(); ++i) {
        // No byte of the pattern is zero. The 47th is 0xA0 + 46 = 0xCE, so copying one byte too
        // many would show at offset 63, where zero is expected.
        data[i] = static_cast<uint8_t>(0xA0 + i);
    }
    // Only the length is capped, from 60 to 46 (0x2E); the total 0x1234 passes through unchanged,
    // low byte first.
    const BlockPacket packet =
        BuildBlockPacket(data.data(), 60, 0x08004000, 0x1234, BLOCK_CMD_WRITE_DATA, 0);

    std::vector<uint8_t> head = {0x05, 0x03, 0x00, 0x00, 0x00, 0x2E, 0x00, 0x00, 0x00,
                                 0x34, 0x12, 0x00, 0x00, 0x00, 0x40, 0x00, 0x08};
    head.insert(head.end(), data.begin(), data.begin() + 46);
    EXPECT_EQ(packet.size, 63u) << "17 bytes and the 46 data bytes";
    EXPECT_EQ(Bytes(packet), Golden(head)) << "byte 63 stays 0: the 47th data byte is not copied";
}

TEST(BlockPacketTest, ShortWriteCarriesExactlyItsBytes) {
    const uint8_t version[4] = {0x05, 0x01, 0x03, 0x00};
    const BlockPacket packet = BuildBlockPacket(version, 4, 0x0000F010, 4, BLOCK_CMD_WRITE, 0);
    // 17 field bytes and 4 data bytes: the size follows the data, while Bytes still compares the
    // full buffer.
    EXPECT_EQ(packet.size, 21u);
    EXPECT_EQ(Bytes(packet),
              Golden({0x05, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00,
                      0x00, 0x00, 0x10, 0xF0, 0x00, 0x00, 0x05, 0x01, 0x03, 0x00}));
}

struct StartTotalCase {
    const char* name;
    uint32_t length;
    uint32_t total;
};

class BlockStartTotalTest : public testing::TestWithParam<StartTotalCase> {};

TEST_P(BlockStartTotalTest, RoundsUpToWholeUnitsOf32768) {
    EXPECT_EQ(BlockStartTotal(GetParam().length), GetParam().total);
}

// The lengths sit on both sides of a unit boundary: 32768 stays one unit, 32769 becomes 2 * 32768
// = 65536, and 0 must not be rounded up to a unit.
INSTANTIATE_TEST_SUITE_P(Lengths, BlockStartTotalTest,
                         testing::Values(StartTotalCase{"EmptySectionStaysZero", 0, 0},
                                         StartTotalCase{"OneByteTakesAWholeUnit", 1, 32768},
                                         StartTotalCase{"ExactlyOneUnit", 32768, 32768},
                                         StartTotalCase{"OneByteMoreTakesTwo", 32769, 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
    const char* name;
    uint32_t readCode;
    uint8_t lead;
    uint8_t marker;
    uint16_t status;
    // Kept apart from the command so that a case can model a reply meant for another request.
    uint16_t echo;
    uint16_t command;  // the request the reply is judged against
    BlockReplyKind kind;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockReplyRuleTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(BlockReplyRuleTest, Classifies) {
    const ReplyCase& c = GetParam();
    // This buffer has no report ID in front: the lead byte is at 0 and the marker at 1. Bytes
    // behind the echo stay zero.
    uint8_t reply[BLOCK_REPLY_SIZE] = {};
    reply[0] = c.lead;
    reply[1] = c.marker;
    reply[2] = static_cast<uint8_t>(c.status);
    // Status and echo go in low byte first. Status 0x0100 becomes 0x00, 0x01, so a rule that read
    // only the low byte would take it for done.
    reply[3] = static_cast<uint8_t>(c.status >> 8);
    reply[4] = static_cast<uint8_t>(c.echo);
    reply[5] = static_cast<uint8_t>(c.echo >> 8);
    EXPECT_EQ(ClassifyBlockReply(c.readCode, reply, c.command), c.kind);
}

constexpr auto kAck = BlockReplyKind::Acknowledgement;
constexpr auto kBusy = BlockReplyKind::Busy;
constexpr auto kNone = BlockReplyKind::None;
constexpr auto kRefused = BlockReplyKind::Refusal;

// A foreign echo outweighs the status: status 1 with echo 2 against command 3 is None, not
// Refusal, and status 16 with echo 3 against command 4 is None, not Busy. With the matching echo,
// 0 acknowledges, 16 is busy, and 1 or 0x0100 refuses.
INSTANTIATE_TEST_SUITE_P(
    Replies, BlockReplyRuleTest,
    testing::Values(
        // All four conditions hold.
        ReplyCase{"DoneWithOwnEcho", HID_READ_OK, 0, 5, 0, 3, 3, kAck},
        ReplyCase{"InformationEchoIsSixteenBits", HID_READ_OK, 0, 5, 0, 0xC0, 0xC0, kAck},
        // Each condition broken alone.
        ReplyCase{"LeadByteNotZero", HID_READ_OK, 1, 5, 0, 3, 3, kNone},
        ReplyCase{"WrongMarker", HID_READ_OK, 0, 4, 0, 3, 3, kNone},
        // A non-zero status with the request's own echo is that request refused, not a reply
        // to keep waiting past: the device will not carry it out.
        ReplyCase{"ErrorStatus", HID_READ_OK, 0, 5, 1, 3, 3, kRefused},
        ReplyCase{"StatusHighByteSet", HID_READ_OK, 0, 5, 0x0100, 3, 3, kRefused},
        ReplyCase{"ErrorStatusOfAnotherCommand", HID_READ_OK, 0, 5, 1, 2, 3, kNone},
        ReplyCase{"StaleEchoOfEarlierCommand", HID_READ_OK, 0, 5, 0, 4, 3, kNone},
        ReplyCase{"EchoHighByteDiffers", HID_READ_OK, 0, 5, 0, 0x0103, 3, kNone},
        // The busy status counts only with the echo of the request.
        ReplyCase{"BusyAnswerToStart", HID_READ_OK, 0, 5, 16, 4, 4, kBusy},
        ReplyCase{"BusyEchoOfAnotherCommand", HID_READ_OK, 0, 5, 16, 3, 4, kNone},
        ReplyCase{"BusyWithForeignMarker", HID_READ_OK, 0, 6, 16, 4, 4, kNone},
        // Without a report the buffer is not looked at, even when it would acknowledge.
        ReplyCase{"ReadTimedOut", HID_READ_TIMEOUT, 0, 5, 0, 3, 3, kNone},
        ReplyCase{"ReadFailed", HID_READ_FAILED, 0, 5, 0, 3, 3, kNone},
        ReplyCase{"ControllerGone", HID_READ_DEVICE_GONE, 0, 5, 0, 3, 3, kNone}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
