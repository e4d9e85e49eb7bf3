// A simulated controller that answers as a recorded one did: it replays the reports of a
// second-form transcript (sim_transcript.h) against a host that runs the same steps again.
//
// It presents the first controller the transcript found (row, IDs and report mode of its
// controller line); every event after that line is its part, a later controller line being the
// updater finding it again. (A controller that came back after a removal is not plugged in again,
// and a recording of several controllers at once is not one controller's replay.) Each output
// report the host writes is compared with the next recorded W line:
// - equal: the R lines recorded after that W (up to the next W) arrive, each as long after the
//   host's write as it came after the recorded write, and an R! of a removal unplugs the
//   controller at its recorded time; R! lines of a read that only timed out are the host's own
//   waiting and need nothing. A removed line alone (the host looked at the link's state and found
//   the controller gone) unplugs it up to kRemovalLeadUs before that look, never before the
//   event recorded ahead of it: as the controller takes the write's report when nothing came
//   between, so that the host finds it gone at the same point of its steps;
// - different, or more writes than the recording has: the replay stops there and the controller
//   answers nothing from then on. It stays plugged in: a removal would be an event of its own
//   that the recording does not have, and would end the host's run with a cause the recorded run
//   never met; silence leaves the host to time out as it would on a controller that says
//   nothing, and the verdict names the step;
// - equal, and the recording has a W! for it (the write did not get through): with the removal's
//   code 48f the controller is pulled out as the report comes, so the host's write fails as the
//   recorded one did, and the replay goes on with the recording's next W (a later write reaches
//   no controller); with the refusal's code 1f the controller does not take the report and the
//   write fails as long after it began as the recorded one did, the controller taking the next
//   report as usual; with another code (the host's own bound, a report not sent, a stop) the
//   replay stops there, as above, with a verdict that names the W! line and its code.
// Writes the recording has after a removal the replay carried out reached no controller, in the
// recording as in the replay (the W line is written as the report is handed to the write): the
// controller never sees them, and the verdict does not wait for them.
// A write the recording answered with nothing but reads that timed out may come more or fewer
// times in a row than recorded: a host that asks again until a time runs out asks as often as its
// tries fit into that time. Further recorded repeats are skipped once the host has gone on (or
// has ended), and one more repeat is answered as the recorded ones were, with nothing.
// A write the recording has a taken line for (it went through only after a while) waits as long
// before the controller takes it.
// R lines recorded before the first W (a controller that speaks first) arrive as long after the
// host opens its first read channel as they came after the controller line.
//
// Times are microseconds; replies leave through the controller's queue, so they reach the read
// channels open when they arrive, as hidraw delivers them.
//
// Threads: the controller calls the model one report at a time; Verdict may be called from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_controller_model.h"
#include "sim/sim_hid_platform.h"
#include "sim/sim_transcript.h"

// ReadHid's code for a read that ended because the controller was removed, as R! lines carry it.
inline constexpr uint32_t SIM_READ_CODE_GONE = 0x48F;
// The code of a W! line of a write that failed because the controller was removed: the same.
inline constexpr uint32_t SIM_WRITE_CODE_GONE = 0x48F;
// The code of a W! line of a write the system failed (refused at once, or a report the controller
// did not take within the system's bound).
inline constexpr uint32_t SIM_WRITE_CODE_REFUSED = 0x1F;

inline constexpr const char* SIM_REPLAY_SAME = "Replay: same to the end";

// How long before the host's recorded look at a removal the replay pulls the controller out: more
// than a host spends between two looks when nothing waits, far less than any wait it times.
inline constexpr int64_t kRemovalLeadUs = 50'000;

class CSimReplayModel : public ISimControllerModel {
public:
    using Clock = std::chrono::steady_clock;
    // When the host's write or open happened; the steady clock unless a test gives its own.
    using NowFunction = std::function<Clock::time_point()>;

    // `transcript` has at least one controller; `name` names the recording in the verdict.
    CSimReplayModel(const SimTranscript& transcript, std::string name,
                    NowFunction now = &Clock::now);

    const SimTranscriptController& Recorded() const { return m_Controller; }

    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override;
    void OnReadChannelOpened(SimReplies& replies) override;

    // True once the host wrote what the recording does not have at that point.
    bool Stopped() const;
    // SIM_REPLAY_SAME when every recorded write came and nothing else; otherwise where the host
    // first went another way: the write's number, the recording's line, both reports in hex and
    // decoded with the controller's codecs. Several lines, no final line break.
    std::string Verdict() const;

private:
    // Queues the R lines and the removal from m_Events[from] up to the next W, timed from
    // `recordedUs` in the recording and from `base` now; `afterWrite` when they answer the
    // report the controller is taking (not the host's first open).
    size_t QueueRecordedAnswers(size_t from, int64_t recordedUs, Clock::time_point base,
                                bool afterWrite, SimReplies& replies);  // m_Lock held

    // True when m_Events[from, to) are reads that timed out and nothing else.
    bool OnlyTimeoutsBetween(size_t from, size_t to) const;
    // From the W at `from`: past the recorded writes of m_UnansweredPoll that were answered by
    // nothing but timeouts; the first event that is not one of them.
    size_t PastRecordedRepeats(size_t from) const;  // m_Lock held

    const SimTranscriptController m_Controller;
    std::vector<SimTranscriptEvent> m_Events;  // this controller's part of the recording
    const std::string m_Name;
    const NowFunction m_Now;

    mutable std::mutex m_Lock;  // guards what follows
    size_t m_Next = 0;          // the event of the next recorded W, or m_Events.size()
    size_t m_Writes = 0;        // output reports the host wrote
    bool m_Opened = false;      // the answers before the first W were queued
    // The event of the first removal the replay carried out, or SIZE_MAX: what the recording
    // wrote after it reached no controller, so the verdict does not wait for it.
    size_t m_RemovedAt = SIZE_MAX;
    // The last write that matched, when the recording has only reads that timed out after it:
    // the host may ask so again more or fewer times than recorded.
    std::optional<std::vector<uint8_t>> m_UnansweredPoll;
    std::string m_Difference;   // the verdict once the replay stopped
};

// A sim platform whose controller at its recorded row replays `transcript`, plugged in.
struct SimReplayDevice {
    std::shared_ptr<CSimHidPlatform> platform;
    std::shared_ptr<CSimReplayModel> model;
};

// "replay:FILE" names a replayed controller on a command line.
inline bool IsReplayDeviceName(std::string_view text) {
    return text.substr(0, 7) == "replay:";
}

// The file after "replay:", read and checked; nothing, with one sentence in *error, when the
// file cannot be read, is not a second-form transcript, found no controller, or found one whose
// IDs or report mode are not those of its row.
std::optional<SimReplayDevice> CreateSimReplayDevice(std::string_view text, std::string* error);

// How a replay decodes a report of `reportMode` for a person: a frame (modes 1 and 2) or a block
// request (mode 3), or why it is neither.
std::string DescribeReplayReport(uint8_t reportMode, const std::vector<uint8_t>& report);
