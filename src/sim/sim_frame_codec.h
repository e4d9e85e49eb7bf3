// Frames of the framed protocol (rows 1 and 2) as the simulated controller reads and writes them.
//
// A frame is marker 0, type, u16 little-endian body length, body, in both directions. It travels
// behind one length byte that counts the frame bytes that follow, not itself; the length byte
// sits right behind the report ID, and zeros fill the rest of the report.
//
// The controller's own encoder and decoder, written apart from the host's frame code and sharing
// no constant with it, so that a wrong type, command or length on the host is met by a
// controller that does not take it, as hardware would meet it, instead of by the same mistake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_report_envelope.h"

inline constexpr uint8_t SIM_FRAME_MARKER = 0x00;
inline constexpr size_t SIM_FRAME_HEADER_SIZE = 4;  // marker, type, u16 body length

// Frame types.
inline constexpr uint8_t SIM_FT_COMMAND = 0x16;       // 22: the host's commands, the replies
inline constexpr uint8_t SIM_FT_VERIFY_ID = 0x19;     // 25: the controller's verification id
inline constexpr uint8_t SIM_FT_UPDATE_START = 0x1A;  // 26: the first frame of an update
inline constexpr uint8_t SIM_FT_RECV_FAILED = 0x1D;   // 29: the host's read brought nothing
inline constexpr uint8_t SIM_FT_TYPE80 = 0x50;        // 80: the host's greeting to a row-2 one

// Commands: the first body byte of a type-22 frame.
inline constexpr uint8_t SIM_CMD_DATA = 0;
inline constexpr uint8_t SIM_CMD_BEGIN = 1;
inline constexpr uint8_t SIM_CMD_END = 2;
inline constexpr uint8_t SIM_CMD_VERSION = 4;
inline constexpr uint8_t SIM_CMD_APP_SERIAL = 6;
inline constexpr uint8_t SIM_CMD_ACK = 0x14;       // 20: go on with the next step
inline constexpr uint8_t SIM_CMD_ERROR_21 = 0x15;  // 21: the update failed

// Payload sizes, in bytes.
inline constexpr uint16_t SIM_BEGIN_RECORD_SIZE = 28;      // version, address, length, 16 more
inline constexpr uint16_t SIM_APP_SERIAL_SIZE = 12;        // three u32 words
inline constexpr uint16_t SIM_VERIFY_ID_RECORD_SIZE = 40;  // body of the verification id
inline constexpr uint16_t SIM_VERSION_WORD_SIZE = 4;

// A command reply: body = command, u16 payload length, payload. The controller writes the
// payload length even when there is no payload (00 16 03 00 cmd 00 00); the 5-byte form without
// it is the host's only.
std::vector<uint8_t> SimCommandReply(uint8_t command, std::span<const uint8_t> payload = {});
// The reply to the version query: 00 16 07 00 04 04 00, then the u32 version word.
std::vector<uint8_t> SimVersionReply(uint32_t versionWord);
// The verification id: 00 19 28 00, then the 40-byte record with the serial words at offsets 0,
// 4 and 8, the logged words at 12, 16 and 20, the firmware type at 36 and zeros elsewhere.
std::vector<uint8_t> SimVerificationId(const std::array<uint32_t, 3>& serial,
                                       const std::array<uint32_t, 3>& loggedWords,
                                       uint32_t firmwareType);

// One input report with `frame` in its envelope: the report ID, the length byte, the frame, zero
// fill to the report's length. A frame longer than the report has room for makes the report
// longer rather than being cut (no answer of the controller is that long).
std::vector<uint8_t> SimFramedInputReport(const SimReportEnvelope& envelope,
                                          std::span<const uint8_t> frame);

// The bytes an output report carries behind its length byte, as many as that byte says; none
// when the report is not in `envelope`: another report ID, no length byte, or a length byte
// beyond the report's end. The bytes lie inside `report`.
std::optional<std::span<const uint8_t>> SimFrameBytesOfReport(const SimReportEnvelope& envelope,
                                                              std::span<const uint8_t> report);

struct SimFrameHeader {
    uint8_t type = 0;
    uint16_t bodyLength = 0;

    size_t FrameSize() const { return SIM_FRAME_HEADER_SIZE + bodyLength; }
};

// The header at the start of `bytes`; none when they are fewer than the header or the marker is
// not 0. The body need not be there: a data frame may come in pieces.
std::optional<SimFrameHeader> SimDecodeFrameHeader(std::span<const uint8_t> bytes);

struct SimCommandBody {
    uint8_t command = 0;
    std::span<const uint8_t> payload;  // inside the decoded body; empty in the 1-byte form
};

// The body of a type-22 frame: the command alone, or the command, its u16 payload length and the
// payload. None when the body is empty, or when it has more than the command byte and the payload
// length does not make up the rest of it exactly: the controller could not tell which bytes are
// the payload.
std::optional<SimCommandBody> SimDecodeCommandBody(std::span<const uint8_t> body);
