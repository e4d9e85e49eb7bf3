// The protocol hook of a simulated controller: what the controller answers to an output report.
//
// The controller owns the wire (plug state, channels, queues, recording); a model owns only the
// meaning of the bytes. Rows 1 and 2 (framed protocol) and row 3 (block protocol) each get a
// model of their own; until one is set, a controller echoes (sim_echo_model.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// What a model does in answer to one output report. The controller hands a fresh one to every
// OnOutputReport call and carries out what was asked once the model has returned, so a model
// never touches the controller's queues or locks. A test of a model alone can make one itself
// and look at Queued() afterwards.
class SimReplies {
public:
    struct Input {
        // Report ID first, in the form a read hands over: [0x81][63 bytes] in mode 1,
        // [0x00][64 bytes] in modes 2 and 3.
        std::vector<uint8_t> bytes;
        std::chrono::steady_clock::time_point due;  // readable from this time on
    };

    SimReplies(int row, uint8_t reportMode, uint32_t replyDelayMs)
        : m_Row(row), m_ReportMode(reportMode), m_ReplyDelayMs(replyDelayMs) {}

    int Row() const { return m_Row; }                         // 1, 2 or 3
    uint8_t ReportMode() const { return m_ReportMode; }       // of the row, sim_report_envelope.h
    uint32_t ReplyDelayMs() const { return m_ReplyDelayMs; }  // the controller's knob, ms

    // An input report that becomes readable delayMs milliseconds after this call. Reports are
    // read in order of that time; two due at the same time keep the order they were queued in.
    void Queue(std::vector<uint8_t> inputReport, uint32_t delayMs);
    // An input report readable from `due` on; for a model that moves an answer it made in time
    // (a late or repeated answer).
    void QueueDue(std::vector<uint8_t> inputReport, std::chrono::steady_clock::time_point due);
    // Queue with the controller's reply delay, the usual way to answer.
    void Reply(std::vector<uint8_t> inputReport) { Queue(std::move(inputReport), m_ReplyDelayMs); }
    // The controller unplugs itself once the model returns, as a device that resets after a
    // command does. The input queued for this report goes with the rest of the queued input.
    void UnplugAfterThisReport() { m_Unplug = true; }
    // The controller unplugs itself at `due`, once the input due before then has arrived, as a
    // controller that resets some time after a command does; for a model that replays a removal
    // at the time it happened. The latest such request of a plug-in wins. A write blocked on a
    // stall or a hold meanwhile is not woken for it: it ends at its own bound.
    void UnplugAt(std::chrono::steady_clock::time_point due) { m_UnplugAt = due; }
    // The controller is pulled out as this report comes in, before taking it: the write fails as
    // one to a removed controller does, and the report is neither recorded nor counted; for a
    // model that replays a write that failed for a removal. Whatever was queued for it is dropped.
    void UnplugInsteadOfThisReport() { m_UnplugInstead = true; }
    // The controller does not take this report, and the system fails the write at `due` (or at
    // its own bound, stall-write-ms, or a removal, whichever comes first), as it fails a write a
    // busy controller never took; the next report is taken as usual. For a model that replays a
    // write the system refused. Whatever was queued for it still leaves at its time.
    void FailThisReportAt(std::chrono::steady_clock::time_point due) { m_FailAt = due; }
    // The controller takes this report only at `due`: the write blocks until then (failing at the
    // system's own bound, stall-write-ms, or at a removal, as a write the controller never took
    // does), as a controller busy with something else takes no report meanwhile. For a model
    // that replays a write that took a while. The input queued for it leaves at its own time.
    void TakeThisReportAt(std::chrono::steady_clock::time_point due) { m_TakeAt = due; }
    // The controller does not take this report, nor any other until it is pulled out: this write
    // and every later one stall and fail (see sim_controller.h), and the model is not asked about
    // them. Whatever was queued for this report is dropped.
    void StallFromThisReport() { m_Stall = true; }
    // Once this report is carried out the controller is busy for `milliseconds`, as a chip that
    // runs its code from the flash it is erasing: it takes no output report and sends nothing
    // until then (see sim_controller.h), and the input queued for this report leaves no earlier
    // than the hold's end.
    void HoldAfterThisReport(uint32_t milliseconds) { m_HoldMs = milliseconds; }

    const std::vector<Input>& Queued() const { return m_Queued; }
    bool UnplugRequested() const { return m_Unplug; }
    const std::optional<std::chrono::steady_clock::time_point>& UnplugDue() const {
        return m_UnplugAt;
    }
    bool StallRequested() const { return m_Stall; }
    bool UnplugInsteadRequested() const { return m_UnplugInstead; }
    const std::optional<std::chrono::steady_clock::time_point>& FailDue() const { return m_FailAt; }
    const std::optional<std::chrono::steady_clock::time_point>& TakeDue() const { return m_TakeAt; }
    uint32_t HoldMs() const { return m_HoldMs; }  // 0: no hold

private:
    int m_Row;
    uint8_t m_ReportMode;
    uint32_t m_ReplyDelayMs;
    std::vector<Input> m_Queued;
    bool m_Unplug = false;
    std::optional<std::chrono::steady_clock::time_point> m_UnplugAt;
    bool m_Stall = false;
    bool m_UnplugInstead = false;
    std::optional<std::chrono::steady_clock::time_point> m_FailAt;
    std::optional<std::chrono::steady_clock::time_point> m_TakeAt;
    uint32_t m_HoldMs = 0;
};

// Threads: the controller calls OnOutputReport for one report at a time, in the order the
// reports were taken, on the thread that wrote the report; a model needs no lock for state it
// touches only there. No controller lock is held during the call, so a model may call the
// controller's own methods (InjectInput, Unplug, SetModel, ...), but it must not write to the
// same controller through a write channel: writes to one controller are serialised and that
// would wait for itself.
class ISimControllerModel {
public:
    virtual ~ISimControllerModel() = default;
    // `report` is the output report exactly as written, report ID first.
    virtual void OnOutputReport(const std::vector<uint8_t>& report, SimReplies& replies) = 0;
    // A host opened a read channel, which is attached already: input queued here reaches it. For
    // a controller that speaks first once it is opened; most answer only, and ignore this.
    // Called on the opener's thread with no controller lock held; of the reply kinds only input
    // and UnplugAt are carried out.
    virtual void OnReadChannelOpened(SimReplies& replies) { (void)replies; }
};
