// The simulated controllers' own wire encodings, pinned to bytes written out by hand from the
// wire layouts: the report envelope of each report mode; frames (marker 0, type, u16
// little-endian body length, body) behind their length byte; block requests and answers. Nothing
// here is computed with the host's code or from the simulator's constants, so a wrong byte on the
// controller's side fails here on its own, and cannot agree with the same mistake on the host.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "sim/sim_block_codec.h"
#include "sim/sim_frame_codec.h"
#include "sim/sim_report_envelope.h"

namespace {

using Bytes = std::vector<uint8_t>;

// "00 16 03" as the bytes it names.
Bytes Hex(std::string_view text) {
    Bytes bytes;
    while (!text.empty()) {
        if (text.front() == ' ') {
            text.remove_prefix(1);
            continue;
        }
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + 2, byte, 16);
        if (error != std::errc() || end != text.data() + 2) {
            ADD_FAILURE() << "not a hex byte: " << text.substr(0, 2);
            return bytes;
        }
        bytes.push_back(byte);
        text.remove_prefix(2);
    }
    return bytes;
}

// `bytes` with zero fill up to `length`.
Bytes Padded(Bytes bytes, size_t length) {
    bytes.resize(length, 0);
    return bytes;
}

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// first, first + 1, ...: a byte shifted by one place or cut short shows.
Bytes Counting(size_t count, uint8_t first = 1) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

std::optional<Bytes> AsBytes(const std::optional<std::span<const uint8_t>>& span) {
    if (!span) {
        return std::nullopt;
    }
    return Bytes(span->begin(), span->end());
}

TEST(SimReportEnvelopeTest, EachRowsModeHasItsIdAndLength) {
    struct Case {
        uint8_t mode;
        uint8_t reportId;
        size_t length;
    };
    // Row 1 numbers its reports 0x81 and sends 64 bytes with the ID; rows 2 and 3 number none and
    // their reports are the 0 ID and 64 payload bytes.
    for (const Case& c : {Case{1, 0x81, 64}, Case{2, 0x00, 65}, Case{3, 0x00, 65}}) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode});
        const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(c.mode);
        ASSERT_TRUE(envelope.has_value());
        EXPECT_EQ(envelope->reportId, c.reportId);
        EXPECT_EQ(envelope->reportLength, c.length);
    }
    // Mode 0 is the host's "no controller matched"; no controller speaks it or any other mode.
    for (const uint8_t mode : {uint8_t{0}, uint8_t{4}, uint8_t{0xFF}}) {
        EXPECT_FALSE(SimEnvelopeOfMode(mode).has_value()) << "mode " << int{mode};
    }
}

// Frames the controller sends, before their envelope.
TEST(SimFrameCodecTest, RepliesHaveTheirGoldenBytes) {
    struct Case {
        const char* name;
        Bytes made;
        Bytes golden;
    };
    const Case cases[] = {
        // Replies always carry the u16 payload length, here 0.
        {"acknowledgement", SimCommandReply(0x14), Hex("00 16 03 00 14 00 00")},
        {"error 21", SimCommandReply(0x15), Hex("00 16 03 00 15 00 00")},
        // V1.10 beta 3: the version word's low byte first.
        {"version reply", SimVersionReply(0x0003006E), Hex("00 16 07 00 04 04 00 6E 00 03 00")},
        // Body length 0x0105 and payload length 0x0102, both low byte first.
        {"long payload", SimCommandReply(0x04, Bytes(0x102, 0xEE)),
         Concat(Hex("00 16 05 01 04 02 01"), Bytes(0x102, 0xEE))},
        // The 40-byte record: serial words at 0, 4, 8, logged words at 12, 16, 20, the firmware
        // type at 36.
        {"verification id",
         SimVerificationId({0x5A170001, 0x5A170002, 0x5A170003}, {0x10, 0x20, 0x30}, 7),
         Hex("00 19 28 00"
             " 01 00 17 5A 02 00 17 5A 03 00 17 5A"
             " 10 00 00 00 20 00 00 00 30 00 00 00"
             " 00 00 00 00 00 00 00 00 00 00 00 00"
             " 07 00 00 00")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.golden) << c.name;
    }
}

TEST(SimFrameCodecTest, InputReportsCarryTheFrameBehindItsLengthByte) {
    struct Case {
        const char* name;
        uint8_t mode;
        Bytes frame;
        Bytes golden;
    };
    const Bytes ack = Hex("00 16 03 00 14 00 00");
    const Bytes verificationId = Padded(Hex("00 19 28 00 01"), 44);
    const Case cases[] = {
        // The length byte counts the 7 frame bytes, not itself; zeros fill the report.
        {"ack, mode 1", 1, ack, Padded(Hex("81 07 00 16 03 00 14 00 00"), 64)},
        {"ack, mode 2", 2, ack, Padded(Hex("00 07 00 16 03 00 14 00 00"), 65)},
        {"ack, mode 3", 3, ack, Padded(Hex("00 07 00 16 03 00 14 00 00"), 65)},
        {"verification id, mode 1", 1, verificationId, Padded(Hex("81 2C 00 19 28 00 01"), 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(c.mode);
        ASSERT_TRUE(envelope.has_value());
        EXPECT_EQ(SimFramedInputReport(*envelope, c.frame), c.golden);
    }
}

struct CarriedCase {
    const char* name;
    uint8_t mode;
    Bytes report;
    std::optional<Bytes> frame;  // none: the report is not in the row's envelope
};

void PrintTo(const CarriedCase& c, std::ostream* os) {
    *os << c.name;
}

const CarriedCase kCarriedCases[] = {
    // The host's version query, and its update start to a row-2 controller.
    {"Mode1Query", 1, Padded(Hex("81 05 00 16 01 00 04"), 64), Hex("00 16 01 00 04")},
    {"Mode2UpdateStart", 2, Padded(Hex("00 05 00 1A 01 00 00"), 65), Hex("00 1A 01 00 00")},
    // Only the mode's own ID is taken.
    {"Mode2WithMode1Id", 2, Padded(Hex("81 05 00 1A 01 00 00"), 65), std::nullopt},
    {"Mode1WithoutId", 1, Padded(Hex("00 05 00 16 01 00 04"), 64), std::nullopt},
    // A length byte may reach the report's last byte, not beyond it.
    {"LengthToTheLastByte", 1, Hex("81 04 00 16 01 00"), Hex("00 16 01 00")},
    {"LengthBeyondTheEnd", 1, Hex("81 05 00 16 01 00"), std::nullopt},
    {"IdAlone", 1, Hex("81"), std::nullopt},
    // An empty envelope is well formed; that it holds no frame is for the frame decoder to say.
    {"NothingCarried", 2, Padded(Hex("00 00"), 65), Bytes{}},
};

class SimFrameCarriedTest : public testing::TestWithParam<CarriedCase> {};

TEST_P(SimFrameCarriedTest, TakesWhatTheLengthByteCounts) {
    const CarriedCase& c = GetParam();
    const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(c.mode);
    ASSERT_TRUE(envelope.has_value());
    EXPECT_EQ(AsBytes(SimFrameBytesOfReport(*envelope, c.report)), c.frame);
}

INSTANTIATE_TEST_SUITE_P(Reports, SimFrameCarriedTest, testing::ValuesIn(kCarriedCases),
                         [](const testing::TestParamInfo<CarriedCase>& info) {
                             return info.param.name;
                         });

TEST(SimFrameCodecTest, HeaderGivesTypeAndLittleEndianBodyLength) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<uint8_t> type;  // none: no header
        uint16_t bodyLength = 0;
        size_t frameSize = 0;
    };
    const Case cases[] = {
        // A full data frame: 32 image bytes behind command 0 and its u16 length.
        {"data frame", Hex("00 16 23 00 00 20 00"), 0x16, 0x23, 39},
        {"verification id", Hex("00 19 28 00"), 0x19, 40, 44},
        // The high byte of the body length comes second.
        {"body length above 255", Hex("00 16 01 01"), 0x16, 0x101, 0x105},
        {"marker not 0", Hex("01 16 01 00 04"), std::nullopt},
        {"shorter than a header", Hex("00 16 01"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SimFrameHeader> header = SimDecodeFrameHeader(c.bytes);
        ASSERT_EQ(header.has_value(), c.type.has_value());
        if (header) {
            EXPECT_EQ(header->type, *c.type);
            EXPECT_EQ(header->bodyLength, c.bodyLength);
            EXPECT_EQ(header->FrameSize(), c.frameSize);
        }
    }
}

TEST(SimFrameCodecTest, CommandBodyLengthsMustAgree) {
    struct Case {
        const char* name;
        Bytes body;
        std::optional<uint8_t> command;  // none: the body is refused
        Bytes payload;
    };
    const Bytes image = Counting(32);
    const Case cases[] = {
        // The host's 5-byte form: the command byte alone.
        {"version query", Hex("04"), 0x04, {}},
        {"full data frame", Concat(Hex("00 20 00"), image), 0x00, image},
        // The form replies use: a payload length of 0 written out.
        {"empty payload written out", Hex("14 00 00"), 0x14, {}},
        // 0x0100 payload bytes: the low byte of the length comes first.
        {"payload of 256", Concat(Hex("00 00 01"), Bytes(256, 0xA5)), 0x00, Bytes(256, 0xA5)},
        // A begin frame whose record is one byte short or long: which bytes are the record?
        {"payload short of its length", Concat(Hex("01 1C 00"), Bytes(27, 1)), std::nullopt, {}},
        {"payload beyond its length", Concat(Hex("01 1C 00"), Bytes(29, 1)), std::nullopt, {}},
        {"no room for the length", Hex("06 0C"), std::nullopt, {}},
        {"empty", {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SimCommandBody> body = SimDecodeCommandBody(c.body);
        ASSERT_EQ(body.has_value(), c.command.has_value());
        if (body) {
            EXPECT_EQ(body->command, *c.command);
            EXPECT_EQ(Bytes(body->payload.begin(), body->payload.end()), c.payload);
        }
    }
}

TEST(SimBlockCodecTest, AnswersHaveTheirGoldenBytes) {
    struct Case {
        const char* name;
        Bytes made;
        Bytes golden;
    };
    const Bytes record = Counting(46);
    const Case cases[] = {
        // ID 0, lead 0, marker 5, status 16 (busy), echo 4 (start), then zeros to 65 bytes.
        {"busy start", SimBlockReplyReport(16, 4), Padded(Hex("00 00 05 10 00 04 00"), 65)},
        // Status and echo low byte first; the data from offset 18 of the packet, 19 of the
        // report, to its end.
        {"data answer", SimBlockReplyReport(0x0102, 0x00C0, record),
         Concat(Padded(Hex("00 00 05 02 01 C0 00"), 19), record)},
        // The data field holds 46 bytes; more are not sent.
        {"data cut at 46", SimBlockReplyReport(0, 0xC0, Counting(50)),
         Concat(Padded(Hex("00 00 05 00 00 C0 00"), 19), record)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.golden) << c.name;
    }
}

TEST(SimBlockCodecTest, InformationRecordHasItsGoldenBytes) {
    // FwVersion at 4, the serial words at 8, 12, 16, SerialAddr at 36, VersionAddr at 40, the
    // revision at 44: 46 bytes, every field low byte first.
    const Bytes golden =
        Hex("00 00 00 00 05 01 03 00"
            " 44 33 22 11 88 77 66 55 CC BB AA 99"
            " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
            " 00 F0 FF 7F 10 F0 FF 7F 02 01");
    EXPECT_EQ(SimBlockInfoRecord(0x00030105, {0x11223344, 0x55667788, 0x99AABBCC}, 0x7FFFF000,
                                 0x7FFFF010, 0x0102),
              golden);
}

struct RequestCase {
    const char* name;
    Bytes report;
    std::optional<SimBlockRequest> request;  // none: the report is no request
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

// [ID 0] marker, command, parameter, length, total, address, then the data.
const RequestCase kRequestCases[] = {
    // Four image bytes to 0x08000010 in the area of bit 31, of a section of 0x100 bytes.
    {"DataWrite",
     Padded(Hex("00 05 03 00 00 00 04 00 00 00 00 01 00 00 10 00 00 88 DE AD BE EF"), 65),
     SimBlockRequest{3, 0, 4, 0x100, 0x88000010, Hex("DE AD BE EF")}},
    // The information request announces 46 bytes and carries none: the data field's zeros.
    {"InformationRequest", Padded(Hex("00 05 C0 00 00 00 2E 00 00 00 2E 00 00 00 00 00 00 80"), 65),
     SimBlockRequest{0xC0, 0, 46, 46, 0x80000000, Bytes(46, 0)}},
    // The parameter is recorded as sent, so that a host that sends one other than 0 shows.
    {"Parameter", Padded(Hex("00 05 07 00 34 12"), 65), SimBlockRequest{7, 0x1234, 0, 0, 0, {}}},
    // A length beyond the 46-byte data field takes the field, not the reserved byte behind it.
    {"LengthBeyondTheField",
     Concat(Hex("00 05 03 00 00 00 64 00 00 00 00 00 00 00 00 00 00 00"), Counting(47)),
     SimBlockRequest{3, 0, 100, 0, 0, Counting(46)}},
    // A report that ends inside the data gives what it holds.
    {"ReportEndsInTheData", Hex("00 05 03 00 00 00 04 00 00 00 00 00 00 00 00 00 00 00 AA BB"),
     SimBlockRequest{3, 0, 4, 0, 0, Hex("AA BB")}},
    {"NumberedReport", Padded(Hex("81 05 03 00 00 00 04"), 64), std::nullopt},
    {"MarkerNot5", Padded(Hex("00 06 03 00 00 00 04"), 65), std::nullopt},
    // One byte short of the fields ahead of the data.
    {"ShorterThanTheFields", Hex("00 05 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
     std::nullopt},
};

class SimBlockRequestTest : public testing::TestWithParam<RequestCase> {};

TEST_P(SimBlockRequestTest, DecodesEveryField) {
    EXPECT_EQ(SimDecodeBlockRequest(GetParam().report), GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(Reports, SimBlockRequestTest, testing::ValuesIn(kRequestCases),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             return info.param.name;
                         });

}  // namespace
