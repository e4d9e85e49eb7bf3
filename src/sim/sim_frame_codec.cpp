#include "sim/sim_frame_codec.h"

#include <algorithm>

#include "base/little_endian.h"

namespace {

std::vector<uint8_t> Frame(uint8_t type, size_t bodyLength) {
    std::vector<uint8_t> frame(SIM_FRAME_HEADER_SIZE + bodyLength, 0);
    frame[0] = SIM_FRAME_MARKER;
    frame[1] = type;
    StoreLe16(&frame[2], static_cast<uint16_t>(bodyLength));
    return frame;
}

}  // namespace

std::vector<uint8_t> SimCommandReply(uint8_t command, std::span<const uint8_t> payload) {
    // Command byte and u16 payload length ahead of the payload.
    std::vector<uint8_t> frame = Frame(SIM_FT_COMMAND, 3 + payload.size());
    uint8_t* body = &frame[SIM_FRAME_HEADER_SIZE];
    body[0] = command;
    StoreLe16(body + 1, static_cast<uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), body + 3);
    return frame;
}

std::vector<uint8_t> SimVersionReply(uint32_t versionWord) {
    uint8_t word[SIM_VERSION_WORD_SIZE];
    StoreLe32(word, versionWord);
    return SimCommandReply(SIM_CMD_VERSION, word);
}

std::vector<uint8_t> SimVerificationId(const std::array<uint32_t, 3>& serial,
                                       const std::array<uint32_t, 3>& loggedWords,
                                       uint32_t firmwareType) {
    std::vector<uint8_t> frame = Frame(SIM_FT_VERIFY_ID, SIM_VERIFY_ID_RECORD_SIZE);
    uint8_t* record = &frame[SIM_FRAME_HEADER_SIZE];
    for (size_t i = 0; i < 3; ++i) {
        StoreLe32(record + 4 * i, serial[i]);
        StoreLe32(record + 12 + 4 * i, loggedWords[i]);
    }
    StoreLe32(record + 36, firmwareType);
    return frame;
}

std::vector<uint8_t> SimFramedInputReport(const SimReportEnvelope& envelope,
                                          std::span<const uint8_t> frame) {
    std::vector<uint8_t> report(std::max(envelope.reportLength, 2 + frame.size()), 0);
    report[0] = envelope.reportId;
    report[1] = static_cast<uint8_t>(frame.size());
    std::copy(frame.begin(), frame.end(), report.begin() + 2);
    return report;
}

std::optional<std::span<const uint8_t>> SimFrameBytesOfReport(const SimReportEnvelope& envelope,
                                                              std::span<const uint8_t> report) {
    if (report.size() < 2 || report[0] != envelope.reportId || report[1] > report.size() - 2) {
        return std::nullopt;
    }
    return report.subspan(2, report[1]);
}

std::optional<SimFrameHeader> SimDecodeFrameHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < SIM_FRAME_HEADER_SIZE || bytes[0] != SIM_FRAME_MARKER) {
        return std::nullopt;
    }
    return SimFrameHeader{bytes[1], LoadLe16(&bytes[2])};
}

std::optional<SimCommandBody> SimDecodeCommandBody(std::span<const uint8_t> body) {
    if (body.empty()) {
        return std::nullopt;
    }
    SimCommandBody command{body[0], {}};
    if (body.size() == 1) {
        return command;
    }
    if (body.size() < 3 || LoadLe16(&body[1]) + size_t{3} != body.size()) {
        return std::nullopt;
    }
    command.payload = body.subspan(3);
    return command;
}
