// The block protocol's wire layouts: the 64-byte request (BlockPacket) and the device's reply
// (BlockReply), the command codes, and the rule by which a reply answers a request.
#pragma once

#include <cstdint>

inline constexpr uint16_t BLOCK_CMD_WRITE = 2;         // App_Serial words, version commit
inline constexpr uint16_t BLOCK_CMD_WRITE_DATA = 3;    // image data
inline constexpr uint16_t BLOCK_CMD_START = 4;         // start of a section
inline constexpr uint16_t BLOCK_CMD_FINISH = 7;        // end of the update
inline constexpr uint16_t BLOCK_CMD_READ_INFO = 0xC0;  // one information record

// Bit 31 of a request's address selects the device area (and its information record) the
// request is for: 0 for target area 1, set for target area 0.
inline constexpr uint32_t BLOCK_ADDR_FLAG_AREA_HIGH = 0x80000000;

inline constexpr uint8_t BLOCK_MARKER = 5;
inline constexpr uint32_t BLOCK_MAX_DATA = 46;  // data bytes a request or a reply carries
inline constexpr uint16_t BLOCK_STATUS_DONE = 0;
inline constexpr uint16_t BLOCK_STATUS_BUSY = 16;  // taken as such only in answer to a start
// A start request announces the section's length rounded up to whole units of this size.
inline constexpr uint32_t BLOCK_START_UNIT = 0x8000;

// Request layout.
inline constexpr uint32_t BLOCK_PACKET_SIZE = 64;
inline constexpr uint32_t BLOCK_PACKET_COMMAND = 1;    // u16
inline constexpr uint32_t BLOCK_PACKET_PARAMETER = 3;  // u16, always 0
inline constexpr uint32_t BLOCK_PACKET_LENGTH = 5;     // u32, capped at BLOCK_MAX_DATA
inline constexpr uint32_t BLOCK_PACKET_TOTAL = 9;      // u32
inline constexpr uint32_t BLOCK_PACKET_ADDRESS = 13;   // u32
inline constexpr uint32_t BLOCK_PACKET_DATA = 17;      // also the size of a request without data

// Reply layout: the 64 bytes behind the input report's ID.
inline constexpr uint32_t BLOCK_REPLY_SIZE = 64;
inline constexpr uint32_t BLOCK_REPLY_LEAD = 0;    // u8, must be 0
inline constexpr uint32_t BLOCK_REPLY_MARKER = 1;  // u8, must be BLOCK_MARKER
inline constexpr uint32_t BLOCK_REPLY_STATUS = 2;  // u16
inline constexpr uint32_t BLOCK_REPLY_ECHO = 4;    // u16, the command answered
inline constexpr uint32_t BLOCK_REPLY_DATA = 18;   // BLOCK_MAX_DATA bytes

struct BlockPacket {
    uint8_t bytes[BLOCK_PACKET_SIZE] = {};
    // How many of the bytes go to the device link (which zero-fills the rest of the report):
    // the fixed part, and the data when there is any.
    uint8_t size = 0;
};

// The request as it goes out. The length field shows the capped length whether or not data is
// given, since an information request announces a length without carrying data. At most
// BLOCK_MAX_DATA bytes are copied from `data`.
BlockPacket BuildBlockPacket(const uint8_t* data, uint32_t requestedLength, uint32_t address,
                             uint32_t total, uint16_t command, uint16_t parameter);

// The total a start request announces for a section of `length` payload bytes (0 stays 0).
uint32_t BlockStartTotal(uint32_t length);

struct BlockReply {
    uint8_t lead = 0;
    uint8_t marker = 0;
    uint16_t status = 0;
    uint16_t echo = 0;
    const uint8_t* data = nullptr;  // BLOCK_MAX_DATA bytes inside the decoded buffer

    // `bytes` holds BLOCK_REPLY_SIZE bytes and must outlive the reply's `data`.
    static BlockReply Decode(const uint8_t* bytes);
};

enum class BlockReplyKind {
    Acknowledgement,  // the request was carried out
    Busy,             // well formed and about the request, but the device is not ready yet
    Refusal,          // well formed and about the request, with any other non-zero status
    None,             // anything else: no report, a foreign layout, another command
};

// What a read tells about request `command`: `readCode` is ReadHid's result, and `reply` is
// looked at only when that says a report arrived (a failed read leaves the buffer as it was).
BlockReplyKind ClassifyBlockReply(uint32_t readCode, const uint8_t* reply, uint16_t command);

// A well-formed reply with a status that is neither done nor busy, whatever command it answers.
bool IsBlockRefusal(const uint8_t* reply);
