#include "sim/sim_replay_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/sim_block_codec.h"
#include "sim/sim_controller_ids.h"
#include "sim/sim_frame_codec.h"
#include "sim/sim_report_envelope.h"

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The events after the first controller line. A later controller line is the updater finding
// the same controller again (the block driver does after its last step), so its events belong to
// the same replay.
std::vector<SimTranscriptEvent> EventsAfterFirstController(const SimTranscript& transcript) {
    const size_t first = transcript.controllers.front().line;
    std::vector<SimTranscriptEvent> events;
    for (const SimTranscriptEvent& event : transcript.events) {
        if (event.line > first) {
            events.push_back(event);
        }
    }
    return events;
}

size_t NextWrite(const std::vector<SimTranscriptEvent>& events, size_t from) {
    while (from < events.size() && events[from].kind != SimTranscriptKind::Write) {
        ++from;
    }
    return from;
}

// What the link said of how the write at events[write] ended, `kind` (a W! or a taken line):
// among the events up to the next W, the one of that kind with that write's report;
// events.size() when there is none.
size_t EndOfWrite(const std::vector<SimTranscriptEvent>& events, size_t write,
                  SimTranscriptKind kind) {
    for (size_t at = write + 1; at < events.size(); ++at) {
        if (events[at].kind == SimTranscriptKind::Write) {
            break;
        }
        if (events[at].kind == kind && events[at].report == events[write].report) {
            return at;
        }
    }
    return events.size();
}

}  // namespace

CSimReplayModel::CSimReplayModel(const SimTranscript& transcript, std::string name, NowFunction now)
    : m_Controller(transcript.controllers.front()),
      m_Events(EventsAfterFirstController(transcript)),
      m_Name(std::move(name)),
      m_Now(std::move(now)) {
    m_Next = NextWrite(m_Events, 0);
}

size_t CSimReplayModel::QueueRecordedAnswers(size_t from, int64_t recordedUs,
                                             Clock::time_point base, bool afterWrite,
                                             SimReplies& replies) {
    const auto dueAt = [&](int64_t us) {
        // Never before the write: a read timed a hair ahead of it in the file was still its answer.
        return base + std::chrono::microseconds(std::max<int64_t>(0, us - recordedUs));
    };
    int64_t previousUs = recordedUs;  // the recorded time of the event before the one at hand
    bool unplugged = false;
    size_t at = from;
    for (; at < m_Events.size() && m_Events[at].kind != SimTranscriptKind::Write; ++at) {
        const SimTranscriptEvent& event = m_Events[at];
        if (event.kind == SimTranscriptKind::Read) {
            replies.QueueDue(event.report, dueAt(event.timeUs));
        } else if (!unplugged && event.kind == SimTranscriptKind::ReadFailed &&
                   event.code == SIM_READ_CODE_GONE) {
            // The read came back for the removal as it happened: the time is the removal's.
            replies.UnplugAt(dueAt(event.timeUs));
            unplugged = true;
            m_RemovedAt = std::min(m_RemovedAt, at);
        } else if (!unplugged && event.kind == SimTranscriptKind::Removed) {
            // The host found it gone by looking, so the removal came after the event before and
            // no later than the look. A host that looks as soon as a write returns (or, run faster
            // than the recording, a little sooner than it did) must find it gone where the
            // recorded one did, not race the clock: the controller goes up to kRemovalLeadUs
            // before the look, and as it takes the write's report when that is the event before.
            const int64_t us = std::max(previousUs, event.timeUs - kRemovalLeadUs);
            if (afterWrite && us == recordedUs && previousUs == recordedUs) {
                replies.UnplugAfterThisReport();
            } else {
                replies.UnplugAt(dueAt(us));
            }
            unplugged = true;
            m_RemovedAt = std::min(m_RemovedAt, at);
        }
        previousUs = std::max(previousUs, event.timeUs);
    }
    return at;
}

void CSimReplayModel::OnReadChannelOpened(SimReplies& replies) {
    std::lock_guard lock(m_Lock);
    if (m_Opened) {
        return;
    }
    // The controller line is written once the updater has the controller open: what it said
    // before the first write is timed from there, here from the host's first open of a reader.
    m_Opened = true;
    QueueRecordedAnswers(0, m_Controller.timeUs, m_Now(), false, replies);
}

void CSimReplayModel::OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) {
    std::lock_guard lock(m_Lock);
    const Clock::time_point written = m_Now();
    ++m_Writes;
    if (!m_Difference.empty()) {
        return;
    }
    const uint8_t mode = m_Controller.reportMode;
    const std::string step = std::to_string(m_Writes);
    if (m_UnansweredPoll && (m_Next == m_Events.size() || m_Events[m_Next].report != report)) {
        // The host asks again and again while it waits for an answer, until a time runs out: how
        // many times depends on how long each try took, in the recording as now. The recording's
        // further tries are skipped when the host has gone on, and one more try is answered as
        // the recorded ones were, with nothing.
        const size_t past = PastRecordedRepeats(m_Next);
        if (past < m_Events.size() && past != m_Next && m_Events[past].report == report) {
            m_Next = past;
        } else if (report == *m_UnansweredPoll) {
            return;
        }
    }
    if (m_Next == m_Events.size()) {
        m_Difference = "Replay: the host's write " + step + " comes after the last write of " +
                       m_Name + "; the controller answers no more.\n  written:  " + Hex(report) +
                       "\n            " + DescribeReplayReport(mode, report);
        return;
    }
    const SimTranscriptEvent& recorded = m_Events[m_Next];
    if (recorded.report != report) {
        m_Difference = "Replay: the host's write " + step + " differs from line " +
                       std::to_string(recorded.line) + " of " + m_Name +
                       "; the controller answers no more.\n  recorded: " + Hex(recorded.report) +
                       "\n            " + DescribeReplayReport(mode, recorded.report) +
                       "\n  written:  " + Hex(report) + "\n            " +
                       DescribeReplayReport(mode, report);
        return;
    }
    if (const size_t failed = EndOfWrite(m_Events, m_Next, SimTranscriptKind::WriteFailed);
        failed < m_Events.size()) {
        m_UnansweredPoll.reset();
        const SimTranscriptEvent& failure = m_Events[failed];
        if (failure.code == SIM_WRITE_CODE_REFUSED) {
            // The system failed the write after as long as it took in the recording (a controller
            // busy for longer than the system's bound, or one that refused the transfer at once):
            // the controller does not take it and the write fails as late; whatever the
            // recording read before the next write still comes.
            replies.FailThisReportAt(written + std::chrono::microseconds(std::max<int64_t>(
                                                   0, failure.timeUs - recorded.timeUs)));
            m_Next = QueueRecordedAnswers(m_Next + 1, recorded.timeUs, written, false, replies);
            return;
        }
        if (failure.code != SIM_WRITE_CODE_GONE) {
            // A write the host's own bound gave up on, one it did not send (an earlier one still
            // out) or one its user stopped depends on the host and the bus at that moment, which
            // a simulated controller does not reproduce as such: saying so beats a run that goes
            // another way for a reason the verdict would not name.
            char code[16];
            std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(failure.code));
            m_Difference = "Replay: the host's write " + step + " is the one that failed at line " +
                           std::to_string(failure.line) + " of " + m_Name + " with code " + code +
                           ", neither a removal nor a refusal, which a replay cannot reproduce; "
                           "the controller answers no more.";
            return;
        }
        // Removed as the recorded one was while this report was written: the write fails, and
        // what the recording has after it is not the controller's any more.
        replies.UnplugInsteadOfThisReport();
        m_RemovedAt = std::min(m_RemovedAt, failed);
        m_Next = NextWrite(m_Events, failed + 1);
        return;
    }
    const size_t matched = m_Next;
    if (const size_t taken = EndOfWrite(m_Events, m_Next, SimTranscriptKind::WriteTaken);
        taken < m_Events.size()) {
        // The controller took the report only after a while (busy erasing its flash): the write
        // waits as long, so that the host's wait for the answer starts when it did.
        replies.TakeThisReportAt(written + std::chrono::microseconds(std::max<int64_t>(
                                               0, m_Events[taken].timeUs - recorded.timeUs)));
    }
    m_Next = QueueRecordedAnswers(m_Next + 1, recorded.timeUs, written, true, replies);
    m_UnansweredPoll.reset();
    if (OnlyTimeoutsBetween(matched + 1, m_Next)) {
        m_UnansweredPoll = report;
    }
}

bool CSimReplayModel::OnlyTimeoutsBetween(size_t from, size_t to) const {
    for (size_t at = from; at < to; ++at) {
        if (m_Events[at].kind != SimTranscriptKind::ReadFailed ||
            m_Events[at].code == SIM_READ_CODE_GONE) {
            return false;
        }
    }
    return true;
}

size_t CSimReplayModel::PastRecordedRepeats(size_t from) const {
    while (from < m_Events.size() && m_UnansweredPoll &&
           m_Events[from].report == *m_UnansweredPoll) {
        const size_t next = NextWrite(m_Events, from + 1);
        if (!OnlyTimeoutsBetween(from + 1, next)) {
            break;
        }
        from = next;
    }
    return from;
}

bool CSimReplayModel::Stopped() const {
    std::lock_guard lock(m_Lock);
    return !m_Difference.empty();
}

std::string CSimReplayModel::Verdict() const {
    std::lock_guard lock(m_Lock);
    if (!m_Difference.empty()) {
        return m_Difference;
    }
    // The recorded writes after a removal the replay carried out reached no controller, and
    // reach none now: the host's own transcript has them, the controller never sees them.
    if (m_Next < m_Events.size() && m_Next < m_RemovedAt &&
        PastRecordedRepeats(m_Next) < m_Events.size()) {
        return "Replay: the host stopped after " + std::to_string(m_Writes) +
               " writes; the recording goes on with a write at line " +
               std::to_string(m_Events[m_Next].line) + " of " + m_Name + ".";
    }
    return SIM_REPLAY_SAME;
}

std::string DescribeReplayReport(uint8_t reportMode, const std::vector<uint8_t>& report) {
    char text[160];
    if (reportMode == 3) {
        const std::optional<SimBlockRequest> request = SimDecodeBlockRequest(report);
        if (!request) {
            return "not a block request (report ID, length or marker)";
        }
        std::snprintf(text, sizeof text,
                      "block request: command 0x%04x, parameter 0x%04x, length %u, total %u, "
                      "address 0x%08x",
                      static_cast<unsigned>(request->command),
                      static_cast<unsigned>(request->parameter),
                      static_cast<unsigned>(request->length), static_cast<unsigned>(request->total),
                      static_cast<unsigned>(request->address));
        return text;
    }
    const std::optional<SimReportEnvelope> envelope = SimEnvelopeOfMode(reportMode);
    const std::optional<std::span<const uint8_t>> bytes =
        envelope ? SimFrameBytesOfReport(*envelope, report) : std::nullopt;
    const std::optional<SimFrameHeader> header =
        bytes ? SimDecodeFrameHeader(*bytes) : std::nullopt;
    if (!header) {
        return "not a frame (report ID, length byte or marker)";
    }
    std::snprintf(text, sizeof text, "frame type %u, body %u bytes",
                  static_cast<unsigned>(header->type), static_cast<unsigned>(header->bodyLength));
    std::string description = text;
    const std::span<const uint8_t> body = bytes->subspan(SIM_FRAME_HEADER_SIZE);
    if (header->type == SIM_FT_COMMAND && body.size() >= header->bodyLength) {
        if (const std::optional<SimCommandBody> command =
                SimDecodeCommandBody(body.first(header->bodyLength))) {
            std::snprintf(text, sizeof text, ": command %u, payload %u bytes",
                          static_cast<unsigned>(command->command),
                          static_cast<unsigned>(command->payload.size()));
            description += text;
        }
    } else if (body.size() < header->bodyLength) {
        std::snprintf(text, sizeof text, " (%u in this report)",
                      static_cast<unsigned>(body.size()));
        description += text;
    }
    return description;
}

std::optional<SimReplayDevice> CreateSimReplayDevice(std::string_view text, std::string* error) {
    const std::string path(text.substr(IsReplayDeviceName(text) ? 7 : 0));
    if (path.empty()) {
        if (error)
            *error = "replay: needs a file: --device replay:FILE, a transcript with times.";
        return std::nullopt;
    }
    std::optional<SimTranscript> transcript = ReadSimTranscriptFile(path, error);
    if (!transcript) {
        if (error)
            *error = path + ": " + *error;
        return std::nullopt;
    }
    if (transcript->controllers.empty()) {
        if (error) {
            *error = path +
                     ": the transcript found no controller (it has no controller line), "
                     "so there is nothing to replay.";
        }
        return std::nullopt;
    }
    const SimTranscriptController& recorded = transcript->controllers.front();
    const SimControllerIds& ids = SIM_CONTROLLER_IDS[static_cast<size_t>(recorded.row - 1)];
    if (recorded.vendorId != ids.vendorId || recorded.productId != ids.productId ||
        recorded.reportMode != ids.reportMode) {
        char sentence[200];
        std::snprintf(
            sentence, sizeof sentence,
            "line %u: the controller %04x:%04x in report mode %u is not the one of "
            "row %d (%04x:%04x, mode %u), so it cannot be replayed.",
            static_cast<unsigned>(recorded.line), static_cast<unsigned>(recorded.vendorId),
            static_cast<unsigned>(recorded.productId), static_cast<unsigned>(recorded.reportMode),
            recorded.row, static_cast<unsigned>(ids.vendorId), static_cast<unsigned>(ids.productId),
            static_cast<unsigned>(ids.reportMode));
        if (error)
            *error = path + ": " + sentence;
        return std::nullopt;
    }
    SimReplayDevice device;
    device.platform = std::make_shared<CSimHidPlatform>();
    device.model = std::make_shared<CSimReplayModel>(*transcript, path);
    CSimController& controller = device.platform->Controller(recorded.row);
    controller.SetModel(device.model);
    controller.Plug();
    return device;
}
