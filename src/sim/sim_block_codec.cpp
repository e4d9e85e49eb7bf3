/*
 * Translates between raw 65-byte HID reports and the fields of a row 3 request, answer or
 * information record. The functions hold no state, and a request is judged here by its shape
 * alone: whether its command, address or length makes sense is left to the caller.
 */
#include "sim/sim_block_codec.h"

#include <algorithm>

#include "base/little_endian.h"
#include "sim/sim_report_envelope.h"

std::optional<SimBlockRequest> SimDecodeBlockRequest(std::span<const uint8_t> report) {
    // Row 3 numbers no reports: the ID byte is 0 and the packet follows it.
    if (report.size() < 1 + SIM_BLOCK_REQUEST_HEADER || report[0] != SIM_REPORT_ID_NONE ||
        report[1] != SIM_BLOCK_MARKER) {
        return std::nullopt;
    }
    const std::span<const uint8_t> packet = report.subspan(1);
    SimBlockRequest request;
    request.command = LoadLe16(&packet[1]);
    request.parameter = LoadLe16(&packet[3]);
    request.length = LoadLe32(&packet[5]);
    request.total = LoadLe32(&packet[9]);
    request.address = LoadLe32(&packet[13]);
    const std::span<const uint8_t> data = packet.subspan(SIM_BLOCK_REQUEST_HEADER);
    // The cap of 46 also keeps out the reserved last byte, since a full 64-byte packet leaves 47
    // bytes behind the header. The length field itself stays as sent: a length of 100 gives 46
    // data bytes beside length 100, a mismatch the caller can refuse.
    const size_t count = std::min<size_t>({request.length, SIM_BLOCK_MAX_DATA, data.size()});
    request.data.assign(data.begin(), data.begin() + static_cast<long>(count));
    return request;
}

std::vector<uint8_t> SimBlockReplyReport(uint16_t status, uint16_t echo,
                                         std::span<const uint8_t> data) {
    std::vector<uint8_t> report(1 + SIM_BLOCK_PACKET_SIZE, 0);
    report[0] = SIM_REPORT_ID_NONE;
    uint8_t* reply = &report[1];
    reply[0] = 0;  // the lead byte
    reply[1] = SIM_BLOCK_MARKER;
    StoreLe16(reply + 2, status);
    StoreLe16(reply + 4, echo);
    // 18 + 46 is exactly the 64-byte packet, so longer data is cut instead of running past the
    // report.
    std::copy_n(data.begin(), std::min<size_t>(data.size(), SIM_BLOCK_MAX_DATA),
                reply + SIM_BLOCK_REPLY_DATA);
    return report;
}

std::vector<uint8_t> SimBlockInfoRecord(uint32_t version, const std::array<uint32_t, 3>& serial,
                                        uint32_t serialAddr, uint32_t versionAddr,
                                        uint16_t revision) {
    std::vector<uint8_t> record(SIM_BLOCK_MAX_DATA, 0);
    StoreLe32(&record[4], version);
    for (size_t i = 0; i < 3; ++i) {
        StoreLe32(&record[8 + 4 * i], serial[i]);
    }
    StoreLe32(&record[36], serialAddr);
    StoreLe32(&record[40], versionAddr);
    StoreLe16(&record[44], revision);
    return record;
}
