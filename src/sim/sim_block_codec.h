// Packets of the block protocol (row 3) as the simulated controller reads and writes them.
//
// A request is an output report [0x00][64 bytes], little-endian: marker 5, u16 command, u16
// parameter, u32 data length, u32 total, u32 address (17 bytes in all), 46 data bytes, 1 reserved
// byte. An answer is an input report [0x00][64 bytes]: lead byte 0, marker 5, u16 status, u16
// echo of the command answered, 12 reserved bytes, 46 data bytes. The answer to an information
// request carries the information record in its data bytes.
//
// The controller's own encoder and decoder, written apart from the host's block code and sharing
// no constant with it, so that a wrong field on the host is met by a controller that does not
// take it, as hardware would meet it, instead of by the same mistake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

inline constexpr uint8_t SIM_BLOCK_MARKER = 5;
inline constexpr size_t SIM_BLOCK_PACKET_SIZE = 64;     // behind the report ID, either way
inline constexpr size_t SIM_BLOCK_REQUEST_HEADER = 17;  // marker to address, ahead of the data
inline constexpr size_t SIM_BLOCK_REPLY_DATA = 18;      // offset of an answer's data bytes
inline constexpr uint32_t SIM_BLOCK_MAX_DATA = 46;      // data bytes in a request or an answer

inline constexpr uint16_t SIM_BLOCK_CMD_WRITE = 2;  // App_Serial words, the version commit
inline constexpr uint16_t SIM_BLOCK_CMD_WRITE_DATA = 3;
inline constexpr uint16_t SIM_BLOCK_CMD_START = 4;
inline constexpr uint16_t SIM_BLOCK_CMD_FINISH = 7;
inline constexpr uint16_t SIM_BLOCK_CMD_READ_INFO = 0xC0;

inline constexpr uint16_t SIM_BLOCK_STATUS_DONE = 0;
inline constexpr uint16_t SIM_BLOCK_STATUS_BUSY = 16;
// The status this controller refuses with; a host takes any status but 0 and 16 as a refusal.
inline constexpr uint16_t SIM_BLOCK_STATUS_REFUSED = 1;

// One request as the controller took it.
struct SimBlockRequest {
    uint16_t command = 0;
    uint16_t parameter = 0;
    uint32_t length = 0;  // the length field as sent
    uint32_t total = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;  // min(length, 46) bytes from the data field

    friend bool operator==(const SimBlockRequest&, const SimBlockRequest&) = default;
};

// The request an output report carries; none when it is no request: another report ID than 0,
// too short for the 17 bytes ahead of the data, or a marker other than 5. Of the data, as many
// bytes as the length field says (46 at most) and the report holds.
std::optional<SimBlockRequest> SimDecodeBlockRequest(std::span<const uint8_t> report);

// The input report that answers with `status` and `echo`, and up to 46 bytes of `data` (the rest
// of the data field 0).
std::vector<uint8_t> SimBlockReplyReport(uint16_t status, uint16_t echo,
                                         std::span<const uint8_t> data = {});

// The 46-byte information record, as the answer to an information request carries it: the
// version word at offset 4, the serial words at 8, 12 and 16, SerialAddr at 36, VersionAddr at
// 40, the revision at 44 and zeros elsewhere.
std::vector<uint8_t> SimBlockInfoRecord(uint32_t version, const std::array<uint32_t, 3>& serial,
                                        uint32_t serialAddr, uint32_t versionAddr,
                                        uint16_t revision);
