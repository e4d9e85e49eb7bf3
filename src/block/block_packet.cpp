/*
 * Turns a request into the bytes that go to the device, and sorts the bytes that come back by what
 * they say about a request. Both directions go through the little-endian helpers, so the host's
 * byte order does not matter. Nothing is kept between calls: the caller supplies the command again
 * when it has a reply judged.
 */
#include "block/block_packet.h"

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"
#include "device/hid.h"

BlockPacket BuildBlockPacket(const uint8_t* data, uint32_t requestedLength, uint32_t address,
                             uint32_t total, uint16_t command, uint16_t parameter) {
    BlockPacket packet;
    const uint32_t length = std::min(requestedLength, BLOCK_MAX_DATA);
    packet.bytes[0] = BLOCK_MARKER;
    StoreLe16(packet.bytes + BLOCK_PACKET_COMMAND, command);
    StoreLe16(packet.bytes + BLOCK_PACKET_PARAMETER, parameter);
    StoreLe32(packet.bytes + BLOCK_PACKET_LENGTH, length);
    StoreLe32(packet.bytes + BLOCK_PACKET_TOTAL, total);
    StoreLe32(packet.bytes + BLOCK_PACKET_ADDRESS, address);
    // Without data the size is 17; with the most data it is 17 + 46 = 63, which fits both the
    // 64-byte buffer and the one-byte size.
    packet.size = BLOCK_PACKET_DATA;
    if (data != nullptr) {
        std::memcpy(packet.bytes + BLOCK_PACKET_DATA, data, length);
        packet.size = static_cast<uint8_t>(BLOCK_PACKET_DATA + length);
    }
    return packet;
}

uint32_t BlockStartTotal(uint32_t length) {
    // Adding the unit less one and clearing the low bits rounds up, which works because the unit
    // is a power of two: 1 and 0x8000 both give 0x8000, and 0x8001 gives 0x10000.
    return (length + (BLOCK_START_UNIT - 1)) & ~(BLOCK_START_UNIT - 1);
}

BlockReply BlockReply::Decode(const uint8_t* bytes) {
    BlockReply reply;
    reply.lead = bytes[BLOCK_REPLY_LEAD];
    reply.marker = bytes[BLOCK_REPLY_MARKER];
    reply.status = LoadLe16(bytes + BLOCK_REPLY_STATUS);
    reply.echo = LoadLe16(bytes + BLOCK_REPLY_ECHO);
    reply.data = bytes + BLOCK_REPLY_DATA;
    return reply;
}

BlockReplyKind ClassifyBlockReply(uint32_t readCode, const uint8_t* reply, uint16_t command) {
    // After a failed read the buffer may still hold an older report, so it must not be decoded.
    if (readCode != HID_READ_OK) {
        return BlockReplyKind::None;
    }
    const BlockReply decoded = BlockReply::Decode(reply);
    // The echo is what tells a reply to this request from one to an earlier request that the
    // device answered late.
    if (decoded.lead != 0 || decoded.marker != BLOCK_MARKER || decoded.echo != command) {
        return BlockReplyKind::None;
    }
    switch (decoded.status) {
        case BLOCK_STATUS_DONE:
            return BlockReplyKind::Acknowledgement;
        case BLOCK_STATUS_BUSY:
            return BlockReplyKind::Busy;
        default:
            return BlockReplyKind::Refusal;
    }
}

// There is no read code to check here: call it only once a read has filled the buffer.
bool IsBlockRefusal(const uint8_t* reply) {
    const BlockReply decoded = BlockReply::Decode(reply);
    return decoded.lead == 0 && decoded.marker == BLOCK_MARKER &&
           decoded.status != BLOCK_STATUS_DONE && decoded.status != BLOCK_STATUS_BUSY;
}
