/*
 * Builds complete frames as byte vectors, header first, leaving the envelope's length byte to the
 * sender.
 */
#include "framed/frame_format.h"

#include "base/little_endian.h"

std::vector<uint8_t> BuildCommandFrame(uint8_t command, const uint8_t* payload, int length) {
    std::vector<uint8_t> frame;
    if (length < 1) {
        frame = {0x00, FT_COMMAND, 0x01, 0x00, command};
        return frame;
    }
    const uint32_t payloadLength = static_cast<uint32_t>(length);
    frame.resize(FRAME_HEADER_SIZE + 3 + payloadLength);
    frame[0] = 0x00;
    frame[1] = FT_COMMAND;
    // The body counts the command and its own length field: 32 payload bytes give body length 35
    // in a 39-byte frame.
    StoreLe16(&frame[2], static_cast<uint16_t>(payloadLength + 3));
    frame[4] = command;
    StoreLe16(&frame[5], static_cast<uint16_t>(payloadLength));
    for (uint32_t i = 0; i < payloadLength; ++i) {
        frame[7 + i] = payload[i];
    }
    return frame;
}

std::vector<uint8_t> BuildShortFrame(uint8_t type, uint8_t value) {
    return {0x00, type, 0x01, 0x00, value};
}
