#include "sim/sim_framed_model.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/little_endian.h"
#include "sim/sim_report_envelope.h"

namespace {

// Image bytes in one data frame as hosts send them.
constexpr uint32_t kDataPiece = 32;
// The most data bytes a begin frame's length makes room for ahead of the data.
constexpr size_t kDataReserveLimit = 4 * 1024 * 1024;

// The envelope of the row's mode. OnOutputReport takes no report in a mode without one, so every
// answer, made while it takes a report, has one.
SimReportEnvelope EnvelopeOf(const SimReplies& replies) {
    return SimEnvelopeOfMode(replies.ReportMode()).value();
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
        const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(replies.ReportMode());
        // The envelope: report ID, length byte, then that many frame bytes.
        const std::optional<std::span<const uint8_t>> carried =
            envelope ? SimFrameBytesOfReport(*envelope, report) : std::nullopt;
        if (!carried) {
            ++m_State.rejectedReports;
        } else if (!m_Pending.empty()) {
            // A later piece has no frame header of its own; its bytes simply continue.
            m_Pending.insert(m_Pending.end(), carried->begin(), carried->end());
            if (m_Pending.size() >= m_PendingSize) {
                const std::vector<uint8_t> frame = std::exchange(m_Pending, {});
                TakeFrameLocked(std::span(frame).first(m_PendingSize), replies);
            }
        } else if (const std::optional<SimFrameHeader> header = SimDecodeFrameHeader(*carried);
                   !header) {
            ++m_State.rejectedReports;
        } else if (carried->size() >= header->FrameSize()) {
            // Bytes behind the frame (a length byte larger than the frame) are fill.
            TakeFrameLocked(carried->first(header->FrameSize()), replies);
        } else if (header->type == SIM_FT_COMMAND && carried->size() > SIM_FRAME_HEADER_SIZE &&
                   (*carried)[SIM_FRAME_HEADER_SIZE] == SIM_CMD_DATA) {
            m_Pending.assign(carried->begin(), carried->end());
            m_PendingSize = header->FrameSize();
        } else {
            // Only data frames are ever cut; any other short frame is a broken one, and waiting
            // for its rest would swallow the frames that follow.
            ++m_State.rejectedReports;
        }
    }
    m_Changed.notify_all();
}

void CSimFramedModel::TakeFrameLocked(std::span<const uint8_t> frame, SimReplies& replies) {
    const uint8_t type = frame[1];
    SimCommandBody command;
    const char* step = "";
    if (type == SIM_FT_COMMAND) {
        // Body = command, u16 payload length, payload: the two lengths must agree exactly, or the
        // controller cannot tell which bytes are image data.
        const std::optional<SimCommandBody> body =
            SimDecodeCommandBody(frame.subspan(SIM_FRAME_HEADER_SIZE));
        if (!body) {
            ++m_State.rejectedReports;
            return;
        }
        command = *body;
        switch (command.command) {
            case SIM_CMD_VERSION:
                step = "version";
                break;
            case SIM_CMD_BEGIN:
                if (command.payload.size() != SIM_BEGIN_RECORD_SIZE) {
                    ++m_State.rejectedReports;
                    return;
                }
                step = "begin";
                break;
            case SIM_CMD_DATA:
                // Image data belongs to a transfer; without a begin there is none to put it in.
                if (!m_BeginTaken) {
                    ++m_State.rejectedReports;
                    return;
                }
                step = "data";
                ++m_DataSinceBegin;
                break;
            case SIM_CMD_APP_SERIAL:
                if (command.payload.size() != SIM_APP_SERIAL_SIZE) {
                    ++m_State.rejectedReports;
                    return;
                }
                step = "app-serial";
                break;
            case SIM_CMD_END:
                step = "end";
                break;
            default:
                break;
        }
    } else if (type == SIM_FT_UPDATE_START) {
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
        AnswerLocked(SimCommandReply(m_Settings.errorCommand), made);
    } else if (type == SIM_FT_COMMAND) {
        TakeCommandLocked(command, made);
    } else {
        TakeOtherLocked(type, made);
    }
    if (Silenced()) {
        action.stray = false;
    }
    ApplySimFaultAction(action, made,
                        SimFramedInputReport(EnvelopeOf(replies), SimCommandReply(SIM_CMD_ACK)),
                        replies);
}

void CSimFramedModel::TakeOtherLocked(uint8_t type, SimReplies& replies) {
    switch (type) {
        case SIM_FT_UPDATE_START:
            ++m_State.updateStarts;
            if (!m_Settings.skipVerificationId) {
                AnswerLocked(SimVerificationId(m_Settings.serial, m_Settings.loggedWords,
                                               m_Settings.firmwareType),
                             replies);
            }
            return;
        case SIM_FT_RECV_FAILED:
            ++m_State.recvFailedFrames;
            return;
        case SIM_FT_TYPE80:
            ++m_State.type80Frames;
            return;
        default:
            ++m_State.unknownFrames;
            return;
    }
}

void CSimFramedModel::TakeCommandLocked(const SimCommandBody& body, SimReplies& replies) {
    const uint8_t* payload = body.payload.data();
    switch (body.command) {
        case SIM_CMD_VERSION:
            ++m_State.versionQueries;
            AnswerLocked(SimVersionReply(m_Settings.versionWord), replies);
            return;
        case SIM_CMD_BEGIN: {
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
            AnswerLocked(SimCommandReply(SIM_CMD_ACK), replies);
            return;
        }
        case SIM_CMD_DATA: {
            ++m_State.dataFrames;
            m_State.data.insert(m_State.data.end(), body.payload.begin(), body.payload.end());
            const uint32_t number = m_DataSinceBegin;
            if (m_Settings.silentFromDataFrame != 0 && number >= m_Settings.silentFromDataFrame) {
                m_SilenceReached = true;
            }
            const bool fail = m_Settings.errorAtDataFrame != 0 && number == m_Settings.errorAtDataFrame;
            AnswerLocked(SimCommandReply(fail ? m_Settings.errorCommand : SIM_CMD_ACK), replies);
            return;
        }
        case SIM_CMD_APP_SERIAL:
            ++m_State.appSerialFrames;
            for (size_t i = 0; i < 3; ++i) {
                m_State.appSerial[i] = LoadLe32(payload + 4 * i);
            }
            m_State.appSerialAtByte = m_State.data.size();
            if (m_Settings.ackAppSerial) {
                AnswerLocked(SimCommandReply(SIM_CMD_ACK), replies);
            }
            return;
        case SIM_CMD_END:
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
    replies.Reply(SimFramedInputReport(EnvelopeOf(replies), frame));
}
