// Frames of the framed protocol: marker 0, type, u16 body length, body; the same layout in both
// directions. On the wire a frame travels behind one length byte (frame size, not counting itself).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint8_t FT_COMMAND = 22;       // 0x16, commands and replies
inline constexpr uint8_t FT_VERIFY_ID = 25;     // 0x19, controller's verification id
inline constexpr uint8_t FT_UPDATE_START = 26;  // 0x1A, first frame of every update
inline constexpr uint8_t FT_RECV_FAILED = 29;   // 0x1D, after every read that brought no report
inline constexpr uint8_t FT_TYPE80 = 80;        // 0x50, to a report-mode-2 controller only

inline constexpr uint8_t CMD_DATA = 0;
inline constexpr uint8_t CMD_BEGIN = 1;
inline constexpr uint8_t CMD_END = 2;
inline constexpr uint8_t CMD_VERSION = 4;
inline constexpr uint8_t CMD_APP_SERIAL = 6;
inline constexpr uint8_t CMD_ACK = 20;       // 0x14
inline constexpr uint8_t CMD_ERROR_21 = 21;  // 0x15
inline constexpr uint8_t CMD_ERROR_24 = 24;  // 0x18

inline constexpr uint32_t DATA_CHUNK = 32;     // image bytes per data frame
inline constexpr uint32_t MAX_PIECE = 39;      // frame bytes per report of a command-0 frame
inline constexpr uint32_t BEGIN_RECORD_SIZE = 28;
inline constexpr uint32_t VERIFY_ID_RECORD_SIZE = 40;
inline constexpr uint32_t FRAME_HEADER_SIZE = 4;  // marker, type, u16 body length

// A type-22 frame: body = command (length below 1), or command, u16 length, payload.
std::vector<uint8_t> BuildCommandFrame(uint8_t command, const uint8_t* payload, int length);
// A 5-byte frame of another type: body = one value byte.
std::vector<uint8_t> BuildShortFrame(uint8_t type, uint8_t value);
