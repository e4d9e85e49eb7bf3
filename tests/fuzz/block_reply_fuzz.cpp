// The rule by which a block-protocol reply answers a request, and the information record read
// from an acknowledged reply, on any 64 bytes. Each kind is checked against the reply's fields
// read straight off the wire layout: lead 0, marker 5, u16 status at 2, u16 echo at 4, the record
// in the 46 data bytes from 18.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block/block_info.h"
#include "block/block_packet.h"
#include "device/hid.h"
#include "fuzz_check.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint16_t command = input.ConsumeIntegral<uint16_t>();
    const bool reportCame = input.ConsumeBool();
    const uint32_t readCode = reportCame ? HID_READ_OK : input.ConsumeIntegral<uint32_t>();
    uint8_t reply[BLOCK_REPLY_SIZE] = {};
    const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(sizeof reply);
    std::copy(bytes.begin(), bytes.end(), reply);

    const bool wellFormed = reply[0] == 0 && reply[1] == BLOCK_MARKER;
    const uint16_t status = static_cast<uint16_t>(reply[2] | reply[3] << 8);
    const uint16_t echo = static_cast<uint16_t>(reply[4] | reply[5] << 8);

    const BlockReplyKind kind = ClassifyBlockReply(readCode, reply, command);
    const bool refusal = IsBlockRefusal(reply);
    FUZZ_CHECK(refusal ==
               (wellFormed && status != BLOCK_STATUS_DONE && status != BLOCK_STATUS_BUSY));
    if (readCode != HID_READ_OK || !wellFormed || echo != command) {
        FUZZ_CHECK(kind == BlockReplyKind::None);
    } else if (status == BLOCK_STATUS_DONE) {
        FUZZ_CHECK(kind == BlockReplyKind::Acknowledgement);
    } else if (status == BLOCK_STATUS_BUSY) {
        FUZZ_CHECK(kind == BlockReplyKind::Busy);
    } else {
        FUZZ_CHECK(kind == BlockReplyKind::Refusal && refusal);
    }

    // The record as the query copies it out of an acknowledged reply.
    BlockInfoRecord record;
    std::memcpy(record.raw, reply + BLOCK_REPLY_DATA, BLOCK_INFO_SIZE);
    const uint8_t* raw = reply + BLOCK_REPLY_DATA;
    FUZZ_CHECK(record.FwVersion() == Le32(raw + 4));
    for (int i = 0; i < 3; ++i) {
        FUZZ_CHECK(record.Serial(i) == Le32(raw + 8 + 4 * i));
    }
    FUZZ_CHECK(record.SerialAddr() == Le32(raw + 36));
    FUZZ_CHECK(record.VersionAddr() == Le32(raw + 40));
    FUZZ_CHECK(record.Revision() == (raw[44] | raw[45] << 8));
    const BlockReply decoded = BlockReply::Decode(reply);
    FUZZ_CHECK(decoded.data == reply + BLOCK_REPLY_DATA && decoded.status == status &&
               decoded.echo == echo);
    return 0;
}
