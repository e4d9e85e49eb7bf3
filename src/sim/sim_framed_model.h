// The simulated controller of table rows 1 and 2: it speaks the framed protocol in real wire
// bytes, pulls an image from the host as the controllers do, and keeps what it was sent so a test
// can compare it with the image.
//
// What it answers (every answer one input report: the row's ID, the envelope length byte, the
// frame, zero fill to the row's input length):
//   version query (command 4)   version reply 00 16 07 00 04 04 00 + u32 version word
//   update start (type 26)      verification id 00 19 28 00 + 40-byte record
//   begin (command 1)           command 20 (00 16 03 00 14 00 00)
//   each data frame (command 0) command 20, or the error command at data frame K
// and nothing to App_Serial (command 6), end (command 2), read failed (type 29) or type 80. A
// data frame before any begin frame has no transfer to go into: it is rejected, unanswered.
//
// Why App_Serial gets no answer by default: the host sends App_Serial straight after the last
// data frame without reading in between, and then waits for one command 20, on which it sends
// the end frame. The answer to that last data frame is exactly that one command 20: it is queued
// when the data frame comes in, but the host reads it only after App_Serial has gone out. So one
// answer per host step keeps the pull going to the end with nothing left over; answering
// App_Serial as well would leave a second command 20 in the queue after the end frame, which the
// host reads only if it goes on reading after the update (a duplicate end step).
// SimFramedSettings::ackAppSerial adds that answer for tests that want the surplus reply.
//
// Both rows behave the same; the model takes the report ID and lengths from the row's report mode
// (SimReplies::ReportMode, see sim_report_envelope.h), so one class serves either row; in a mode
// that no row has it takes no report. On row 2 the host ends the update itself after the
// verification id; the model counts the type-80 frames the host keeps sending there (and on row
// 1 too, where the count should stay 0).
//
// Frames are read and written with the controller's own codec (sim_frame_codec.h), never the
// host's, so that a mistake in the host's frames meets a controller that does not take them.
//
// Wire knobs are the controller's, not the model's, so every model of the simulator shares them:
// answers leave after CSimController::SetReplyDelayMs (SimReplies::Reply), and a controller that
// drops off the bus after N output reports is CSimController::UnplugAfterOutputReports. The
// settings below hold only what the protocol answers.
//
// A data frame longer than one report (the host builds none, but its sender can cut a command-0
// frame into pieces of 39 bytes) is put back together from the reports that follow it, each with
// its own length byte; it counts, and is answered, once it is whole.
//
// Threads: OnOutputReport runs on the writer's thread; settings and state may be set and read
// from any other thread at the same time.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/sim_controller_model.h"
#include "sim/sim_fault_plan.h"
#include "sim/sim_frame_codec.h"
#include "sim/sim_image_check.h"

// The version word at which the host shows its connection instructions instead of a version.
inline constexpr uint32_t SIM_VERSION_NONE = 0xFFFFFFFF;

// What the controller answers and how it misbehaves. A plain struct so a command line can fill
// it; every field may be changed while an update runs (CSimFramedModel::SetSettings).
struct SimFramedSettings {
    uint32_t versionWord = 110;  // low 16 bits version x 100, high 16 bits beta number: V1.10
    // Verification id record.
    std::array<uint32_t, 3> serial = {0x5A170001, 0x5A170002, 0x5A170003};
    std::array<uint32_t, 3> loggedWords = {0x10, 0x20, 0x30};  // offsets 12, 16, 20
    uint32_t firmwareType = 1;                                  // offset 36

    bool skipVerificationId = false;  // never answer the update start
    bool ackAppSerial = false;        // also answer App_Serial with command 20 (see above)
    // Data frame K (1-based, counted from the latest begin frame) is answered with errorCommand
    // instead of command 20; 0: never. Any command byte goes out as set; 21 and 24 are the two
    // the host takes as failure, others test that the host ignores them.
    uint32_t errorAtDataFrame = 0;
    uint8_t errorCommand = SIM_CMD_ERROR_21;
    // Answer nothing at all, to any frame, while set.
    bool silent = false;
    // Answer nothing at all from data frame K on (K itself unanswered); 0: never. Once reached,
    // the silence lasts until the settings are set again, whatever frames follow. Unlike the
    // silent-from fault, frames are still carried out.
    uint32_t silentFromDataFrame = 0;
    // Faults aimed at chosen frames; steps are named from SIM_FRAMED_STEPS. A refused frame is
    // answered with errorCommand. Counted since the settings were set, data frames since the
    // latest begin frame carried out (so data.N is the Nth data frame of every transfer).
    std::vector<SimFault> faults;
};

struct SimBeginRecord {
    uint32_t version = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    std::array<uint8_t, 16> rest{};  // bytes 12 to 27, whatever the host put there

    friend bool operator==(const SimBeginRecord&, const SimBeginRecord&) = default;
};

// What the controller took. A silent controller still takes and records every frame; a frame
// that a fault kept from being carried out (refused, silent-from, unplug-at, stall-from) is
// counted in faultedFrames only.
struct SimFramedState {
    // Since the model was made.
    uint32_t versionQueries = 0;
    uint32_t updateStarts = 0;
    uint32_t beginFrames = 0;
    uint32_t recvFailedFrames = 0;  // type 29
    uint32_t type80Frames = 0;
    uint32_t unknownFrames = 0;     // well formed, of a type or command the controller does not take
    // Reports not read as a frame: foreign report ID, length byte beyond the report, marker not
    // 0, lengths inside the frame that disagree, a begin or App_Serial of the wrong size, a frame
    // other than a data frame that does not fit its report, a data frame before any begin frame.
    uint32_t rejectedReports = 0;
    uint32_t faultedFrames = 0;

    // The transfer of the latest begin frame; a begin frame clears them.
    SimBeginRecord begin;
    uint32_t dataFrames = 0;
    std::vector<uint8_t> data;  // every data frame's payload in order, as sent
    uint32_t appSerialFrames = 0;
    std::array<uint32_t, 3> appSerial{};  // of the latest App_Serial frame
    // How many data bytes had come when the latest App_Serial frame came; none before one.
    std::optional<size_t> appSerialAtByte;
    uint32_t endFrames = 0;
    bool endAfterAppSerial = false;  // an end frame came after an App_Serial frame
};

class CSimFramedModel : public ISimControllerModel {
public:
    explicit CSimFramedModel(SimFramedSettings settings = {});

    void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) override;

    // Takes effect from the next output report; also ends a silence reached at a data frame.
    void SetSettings(const SimFramedSettings& settings);
    SimFramedSettings Settings() const;

    // A consistent copy, taken between two output reports.
    SimFramedState State() const;
    // Blocks until `done` holds for the state after some output report (or already holds) or
    // timeoutMs milliseconds have passed; false on timeout. `done` runs under the model's lock
    // and must not call back into the model.
    bool WaitForState(const std::function<bool(const SimFramedState&)>& done,
                      uint32_t timeoutMs) const;

    // Whether the controller received `image` as the framed protocol sends it, see
    // sim_image_check.h. The protocol needs no section walk: it takes the first header (offset
    // 0) and sends the file from offset 28 in pieces of 32 bytes, never cut at dwLength:
    // 32 x max(2, ceil(dwLength / 32)) bytes, as far as the file has them, so the last piece
    // carries what lies behind the section (the next header, the next section, trailing bytes).
    // The data received must be exactly those bytes; the section is intact when they are and
    // the file holds all of its dwLength bytes. An image too short for a header is not
    // accepted.
    SimImageCheck CheckImage(std::span<const uint8_t> image) const;

private:
    // All run under m_Lock.
    // `frame` is one whole frame, header and body, with nothing behind it.
    void TakeFrameLocked(std::span<const uint8_t> frame, SimReplies& replies);
    void TakeCommandLocked(const SimCommandBody& body, SimReplies& replies);
    void TakeOtherLocked(uint8_t type, SimReplies& replies);
    void AnswerLocked(const std::vector<uint8_t>& frame, SimReplies& replies) const;
    bool Silenced() const;  // the answers are switched off by the settings

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    SimFramedSettings m_Settings;
    SimFramedState m_State;
    bool m_SilenceReached = false;
    CSimFaultPlan m_Plan;
    bool m_BeginTaken = false;     // a begin frame was carried out since the model was made
    uint32_t m_DataSinceBegin = 0;  // data frames received since the latest begin carried out
    // A data frame whose later pieces are still to come, and its full size.
    std::vector<uint8_t> m_Pending;
    size_t m_PendingSize = 0;
};
