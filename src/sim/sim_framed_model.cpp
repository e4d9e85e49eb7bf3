#include "sim/sim_framed_model.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/little_endian.h"
#include "device/report_envelope.h"

namespace {

constexpr uint32_t kAppSerialSize = 12;
// Image bytes in one data frame as hosts send them.
constexpr uint32_t kDataPiece = 32;
// The most data bytes a begin frame's length makes room for ahead of the data.
constexpr size_t kDataReserveLimit = 4 * 1024 * 1024;

// Replies carry a u16 payload length even when it is 0; only the host uses the 5-byte form.
std::vector<uint8_t> CommandReply(uint8_t command) {
    return {0x00, FT_COMMAND, 0x03, 0x00, command, 0x00, 0x00};
}

std::vector<uint8_t> VersionReply(uint32_t versionWord) {
    std::vector<uint8_t> frame = {0x00, FT_COMMAND, 0x07, 0x00, CMD_VERSION, 0x04, 0x00, 0, 0, 0, 0};
    StoreLe32(&frame[7], versionWord);
    return frame;
}

std::vector<uint8_t> VerificationId(const SimFramedSettings& settings) {
    std::vector<uint8_t> frame(FRAME_HEADER_SIZE + VERIFY_ID_RECORD_SIZE, 0);
    frame[1] = FT_VERIFY_ID;
    StoreLe16(&frame[2], static_cast<uint16_t>(VERIFY_ID_RECORD_SIZE));
    uint8_t* record = &frame[FRAME_HEADER_SIZE];
    for (size_t i = 0; i < 3; ++i) {
        StoreLe32(record + 4 * i, settings.serial[i]);
        StoreLe32(record + 12 + 4 * i, settings.loggedWords[i]);
    }
    StoreLe32(record + 36, settings.firmwareType);
    return frame;
}

// One input report of the row's mode with `frame` in its envelope.
std::vector<uint8_t> InputReport(const std::vector<uint8_t>& frame, uint8_t reportMode) {
    const ReportEnvelope envelope = EnvelopeForMode(reportMode);
    // Mode 0 has no fixed length; such a controller never exists in the simulator, but the
    // frame must fit all the same.
    std::vector<uint8_t> input(std::max(envelope.InputLength, frame.size() + 2), 0);
    input[0] = envelope.OutputReportId;  // input and output reports share the mode's ID
    input[1] = static_cast<uint8_t>(frame.size());
    std::memcpy(&input[2], frame.data(), frame.size());
    return input;
}

}  // namespace

CSimFramedModel::CSimFramedModel(SimFramedSettings settings)
    : m_Settings(std::move(settings)), m_Plan(m_Settings.faults) {}

void CSimFramedModel::SetSettings(const SimFramedSettings& settings) {
    std::lock_guard lock(m_Lock);
    m_Settings = settings;
    m_SilenceReached = false;
    m_Plan = CSimFaultPlan(settings.faults);
}

SimFramedSettings CSimFramedModel::Settings() const {
    std::lock_guard lock(m_Lock);
    return m_Settings;
}

SimFramedState CSimFramedModel::State() const {
    std::lock_guard lock(m_Lock);
    return m_State;
}

bool CSimFramedModel::WaitForState(const std::function<bool(const SimFramedState&)>& done,
                                   uint32_t timeoutMs) const {
    std::unique_lock lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return done(m_State); });
}

void CSimFramedModel::OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) {
    {
        std::lock_guard lock(m_Lock);
        const ReportEnvelope envelope = EnvelopeForMode(replies.ReportMode());
        // The envelope: report ID, length byte, then that many frame bytes.
        if (report.size() < 2 || report[0] != envelope.OutputReportId ||
            report[1] > report.size() - 2) {
            ++m_State.rejectedReports;
        } else {
            const uint8_t* bytes = report.data() + 2;
            const size_t length = report[1];
            if (!m_Pending.empty()) {
                // A later piece has no frame header of its own; its bytes simply continue.
                m_Pending.insert(m_Pending.end(), bytes, bytes + length);
                if (m_Pending.size() >= m_PendingSize) {
                    const std::vector<uint8_t> frame = std::exchange(m_Pending, {});
                    TakeFrameLocked(frame.data(), m_PendingSize, replies);
                }
            } else if (length < FRAME_HEADER_SIZE || bytes[0] != 0x00) {
                ++m_State.rejectedReports;
            } else {
                const size_t size = FRAME_HEADER_SIZE + LoadLe16(bytes + 2);
                if (length >= size) {
                    // Bytes behind the frame (a length byte larger than the frame) are fill.
                    TakeFrameLocked(bytes, size, replies);
                } else if (bytes[1] == FT_COMMAND && length > FRAME_HEADER_SIZE &&
                           bytes[FRAME_HEADER_SIZE] == CMD_DATA) {
                    m_Pending.assign(bytes, bytes + length);
                    m_PendingSize = size;
                } else {
                    // Only data frames are ever cut; any other short frame is a broken one, and
                    // waiting for its rest would swallow the frames that follow.
                    ++m_State.rejectedReports;
                }
            }
        }
    }
    m_Changed.notify_all();
}

void CSimFramedModel::TakeFrameLocked(const uint8_t* frame, size_t size, SimReplies& replies) {
    const uint8_t type = frame[1];
    const uint8_t* body = frame + FRAME_HEADER_SIZE;
    const auto bodyLength = static_cast<uint16_t>(size - FRAME_HEADER_SIZE);
    uint8_t command = 0;
    const uint8_t* payload = body + 3;
    uint16_t payloadLength = 0;
    const char* step = "";
    if (type == FT_COMMAND) {
        if (bodyLength == 0) {
            ++m_State.rejectedReports;
            return;
        }
        command = body[0];
        if (bodyLength > 1) {
            // Body = command, u16 payload length, payload: the two lengths must agree exactly,
            // or the controller cannot tell which bytes are image data.
            if (bodyLength < 3 || LoadLe16(body + 1) + 3u != bodyLength) {
                ++m_State.rejectedReports;
                return;
            }
            payloadLength = LoadLe16(body + 1);
        }
        switch (command) {
            case CMD_VERSION:
                step = "version";
                break;
            case CMD_BEGIN:
                if (payloadLength != BEGIN_RECORD_SIZE) {
                    ++m_State.rejectedReports;
                    return;
                }
                step = "begin";
                break;
            case CMD_DATA:
                // Image data belongs to a transfer; without a begin there is none to put it in.
                if (!m_BeginTaken) {
                    ++m_State.rejectedReports;
                    return;
                }
                step = "data";
                ++m_DataSinceBegin;
                break;
            case CMD_APP_SERIAL:
                if (payloadLength != kAppSerialSize) {
                    ++m_State.rejectedReports;
                    return;
                }
                step = "app-serial";
                break;
            case CMD_END:
                step = "end";
                break;
            default:
                break;
        }
    } else if (type == FT_UPDATE_START) {
        step = "update-start";
    }

    SimFaultAction action = m_Plan.Take(step);
    if (action.unplug) {
        ++m_State.faultedFrames;
        replies.UnplugAfterThisReport();
        return;
    }
    if (action.stall) {
        ++m_State.faultedFrames;
        replies.StallFromThisReport();
        return;
    }
    if (action.silent) {
        ++m_State.faultedFrames;
        return;
    }
    SimReplies made(replies.Row(), replies.ReportMode(), replies.ReplyDelayMs());
    if (action.refuse) {
        // Whatever the frame, a refusing controller says so, even where it would say nothing.
        ++m_State.faultedFrames;
        AnswerLocked(CommandReply(m_Settings.errorCommand), made);
    } else if (type == FT_COMMAND) {
        TakeCommandLocked(command, payload, payloadLength, made);
    } else {
        TakeOtherLocked(type, made);
    }
    if (Silenced()) {
        action.stray = false;
    }
    ApplySimFaultAction(action, made, InputReport(CommandReply(CMD_ACK), replies.ReportMode()),
                        replies);
}

void CSimFramedModel::TakeOtherLocked(uint8_t type, SimReplies& replies) {
    switch (type) {
        case FT_UPDATE_START:
            ++m_State.updateStarts;
            if (!m_Settings.skipVerificationId) {
                AnswerLocked(VerificationId(m_Settings), replies);
            }
            return;
        case FT_RECV_FAILED:
            ++m_State.recvFailedFrames;
            return;
        case FT_TYPE80:
            ++m_State.type80Frames;
            return;
        default:
            ++m_State.unknownFrames;
            return;
    }
}

void CSimFramedModel::TakeCommandLocked(uint8_t command, const uint8_t* payload,
                                        uint16_t payloadLength, SimReplies& replies) {
    switch (command) {
        case CMD_VERSION:
            ++m_State.versionQueries;
            AnswerLocked(VersionReply(m_Settings.versionWord), replies);
            return;
        case CMD_BEGIN: {
            ++m_State.beginFrames;
            m_BeginTaken = true;
            m_DataSinceBegin = 0;
            m_Plan.RestartCount("data");
            m_State.begin.version = LoadLe32(payload);
            m_State.begin.address = LoadLe32(payload + 4);
            m_State.begin.length = LoadLe32(payload + 8);
            std::memcpy(m_State.begin.rest.data(), payload + 12, m_State.begin.rest.size());
            m_State.dataFrames = 0;
            m_State.data.clear();
            // Room for the announced image at once: grown by doubling, a 1 MiB image would
            // briefly need 3 MiB here. The length comes from the host, so only a sane one is
            // trusted that far; a larger image grows as it comes.
            m_State.data.reserve(std::min<size_t>(m_State.begin.length, kDataReserveLimit));
            m_State.appSerialFrames = 0;
            m_State.appSerial = {};
            m_State.appSerialAtByte.reset();
            m_State.endFrames = 0;
            m_State.endAfterAppSerial = false;
            AnswerLocked(CommandReply(CMD_ACK), replies);
            return;
        }
        case CMD_DATA: {
            ++m_State.dataFrames;
            m_State.data.insert(m_State.data.end(), payload, payload + payloadLength);
            const uint32_t number = m_DataSinceBegin;
            if (m_Settings.silentFromDataFrame != 0 && number >= m_Settings.silentFromDataFrame) {
                m_SilenceReached = true;
            }
            const bool fail = m_Settings.errorAtDataFrame != 0 && number == m_Settings.errorAtDataFrame;
            AnswerLocked(CommandReply(fail ? m_Settings.errorCommand : CMD_ACK), replies);
            return;
        }
        case CMD_APP_SERIAL:
            ++m_State.appSerialFrames;
            for (size_t i = 0; i < 3; ++i) {
                m_State.appSerial[i] = LoadLe32(payload + 4 * i);
            }
            m_State.appSerialAtByte = m_State.data.size();
            if (m_Settings.ackAppSerial) {
                AnswerLocked(CommandReply(CMD_ACK), replies);
            }
            return;
        case CMD_END:
            ++m_State.endFrames;
            if (m_State.appSerialAtByte) {
                m_State.endAfterAppSerial = true;
            }
            return;
        default:
            ++m_State.unknownFrames;
            return;
    }
}

SimImageCheck CSimFramedModel::CheckImage(std::span<const uint8_t> image) const {
    SimImageCheck check;
    // The framed protocol walks no sections: it reads the first header and sends from behind it.
    check.accepted = image.size() >= SIM_IMAGE_HEADER_SIZE;
    if (!check.accepted) {
        return check;
    }
    const uint32_t version = LoadLe32(image.data());
    const uint32_t address = LoadLe32(image.data() + 4);
    const uint32_t length = LoadLe32(image.data() + 8);
    // Whole pieces, at least two, until the section's bytes have gone: the last piece carries
    // whatever the file holds behind the section, and every piece stops where the file ends.
    const uint64_t pieces = std::max<uint64_t>(2, (uint64_t{length} + kDataPiece - 1) / kDataPiece);
    const std::span<const uint8_t> sent = image.subspan(
        SIM_IMAGE_HEADER_SIZE,
        std::min<uint64_t>(pieces * kDataPiece, image.size() - SIM_IMAGE_HEADER_SIZE));

    std::lock_guard lock(m_Lock);
    SimSectionCheck section;
    section.number = 1;
    section.fileOffset = 0;
    section.deviceAddress = address;
    section.length = length;
    const std::vector<uint8_t>& data = m_State.data;
    const size_t compared = std::min(data.size(), sent.size());
    const auto differ = std::mismatch(sent.begin(), sent.begin() + static_cast<long>(compared),
                                      data.begin());
    const size_t same = static_cast<size_t>(differ.first - sent.begin());
    // Received exactly what was to be sent, and that covers the section: a file that ends inside
    // the section cannot have been received whole, whatever came.
    section.intact = same == sent.size() && data.size() == sent.size() && sent.size() >= length;
    if (!section.intact) {
        section.firstDifference = address + static_cast<uint32_t>(same);
    }
    section.appSerialOk =
        m_State.appSerialAtByte.has_value() && *m_State.appSerialAtByte >= length;
    section.committedOk = m_BeginTaken && m_State.begin.version == version &&
                          m_State.begin.address == address && m_State.begin.length == length;
    check.finished = m_State.endAfterAppSerial;
    check.holds = section.Holds();
    check.sections.push_back(section);
    return check;
}

bool CSimFramedModel::Silenced() const { return m_Settings.silent || m_SilenceReached; }

void CSimFramedModel::AnswerLocked(const std::vector<uint8_t>& frame, SimReplies& replies) const {
    if (Silenced()) {
        return;
    }
    replies.Reply(InputReport(frame, replies.ReportMode()));
}
