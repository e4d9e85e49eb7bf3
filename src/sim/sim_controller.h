// One simulated controller: a supported-table row that can be plugged in and pulled out, with
// the channels a host opens on it, the input reports on their way to those channels, a recording
// of the wire, and knobs that make it misbehave.
//
// Wire behaviour follows a hidraw node, never kinder: a channel belongs to the plug-in during
// which it was opened and fails for good once the controller is pulled, even if it comes back.
// An input report is in flight until its due time and then goes to every read channel of the
// current plug-in that is open at that time: a channel opened after it arrived does not get it,
// one closed before it arrived does not either, and input arriving while no read channel is open
// is lost. Each read channel holds at most SIM_READ_QUEUE_DEPTH reports, like hidraw's per-reader
// ring; when it is full the oldest report is dropped. What the controller answers is up to its
// model (SetModel); by default it echoes.
//
// Arrival is worked out lazily, whenever the controller is touched (a read, an open or close of
// a read channel, a write, a plug change); since the set of open channels changes only at such a
// touch, the result is the same as delivering each report at its due time. A removal a model
// times (SimReplies::UnplugAt) is worked out the same way: a pending read wakes for it, and
// its device-change event leaves at the first touch at or after its time.
//
// Ownership: made only through Create, as a shared object; every handle and channel it hands out
// keeps it alive, so they may outlive the platform that made it.
//
// A model may stall the controller (SimReplies::StallFromThisReport): until it is pulled out it
// then takes no output report, and every write blocks SIM_STALLED_WRITE_MS and fails, as a USB
// controller whose interrupt-OUT endpoint takes nothing; pulling it out ends such a write at once.
// A model may also hold it for a while after a report (SimReplies::HoldAfterThisReport), as a
// chip busy running from the flash it erases, whose endpoint naks meanwhile: a write that comes
// during the hold blocks until the hold ends and is then taken as usual, unless it is still
// blocked SIM_STALLED_WRITE_MS after it began, when it fails untaken as the kernel's write does;
// pulling the controller out ends the hold and such a write at once. Nothing is sent during a
// hold: input that would arrive during it arrives when it ends, in its order.
//
// Threads: every public method may be called from any thread. Lock order, outermost first: the
// write lock (one output report at a time, held while the model runs), the state lock, then the
// event sink's and the report log's own locks. The event sink is called with the state lock held,
// so events leave in the order of the plug changes; it must not call back into the controller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "sim/sim_controller_ids.h"
#include "sim/sim_controller_model.h"
#include "sim/sim_report_log.h"

// Reports one read channel holds before the oldest is dropped, as hidraw's per-reader ring.
inline constexpr size_t SIM_READ_QUEUE_DEPTH = 64;
// How long a write to a stalled controller blocks before it fails, in milliseconds: the timeout
// the kernel's USB HID driver gives an interrupt-OUT transfer.
inline constexpr uint32_t SIM_STALLED_WRITE_MS = 5000;

// The error each open reports instead of succeeding; HidError::None lets the open succeed.
// Checked only while the controller is plugged in (an absent one is NotFound whatever is set).
struct SimOpenFaults {
    HidError deviceOpen = HidError::None;  // OpenDevice, the attribute open
    HidError writeOpen = HidError::None;   // OpenWriteChannel
    HidError readOpen = HidError::None;    // OpenReadChannel
};

// Handles and channels alive now (made and not yet destroyed), whether or not still usable.
struct SimOpenCounts {
    int deviceHandles = 0;
    int writeChannels = 0;
    int readChannels = 0;

    friend bool operator==(const SimOpenCounts&, const SimOpenCounts&) = default;
};

class CSimController : public std::enable_shared_from_this<CSimController> {
public:
    // Called with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE at every change of plug state.
    using EventSink = std::function<void(uint32_t event)>;

    // Unplugged, with an echo model, no reply delay and no faults. `row` is 1, 2 or 3.
    static std::shared_ptr<CSimController> Create(int row, std::string path, EventSink events);
    CSimController(const CSimController&) = delete;
    CSimController& operator=(const CSimController&) = delete;

    int Row() const { return m_Row; }
    const SimControllerIds& Ids() const { return m_Ids; }  // IDs and report mode of the row
    const std::string& Path() const { return m_Path; }

    // Plugging in a present controller, or pulling an absent one, changes nothing and sends no
    // event. Unplug ends pending reads with Gone, drops all queued input and makes every handle
    // and channel opened so far useless.
    void Plug();
    void Unplug();
    bool IsPlugged() const;

    // Null: output reports are taken and recorded, and nothing answers. A model being called
    // when this returns finishes that call.
    void SetModel(std::shared_ptr<ISimControllerModel> model);
    std::shared_ptr<ISimControllerModel> Model() const;
    // The delay, in ms, a model's Reply uses; 0 by default.
    void SetReplyDelayMs(uint32_t milliseconds);
    uint32_t ReplyDelayMs() const;
    // Sends an input report (report ID first) that arrives delayMs milliseconds from now, for the
    // read channels open at that time. False, and nothing sent, while unplugged.
    bool InjectInput(std::vector<uint8_t> report, uint32_t delayMs = 0);

    // After taking `count` more output reports the controller unplugs itself, right after its
    // model has seen the last one (its answer to it is dropped). The count goes on across plug
    // changes; 0 disarms. Fires once.
    void UnplugAfterOutputReports(uint32_t count);
    void SetOpenFaults(const SimOpenFaults& faults);
    // How long a write the controller does not take blocks before it fails, in ms: the system's
    // own bound on a write (SIM_STALLED_WRITE_MS by default). A test that shortens the host's
    // write bound shortens this with it, so that the system still ends a write first.
    void SetStalledWriteMs(uint32_t milliseconds) { m_StalledWriteMs = milliseconds; }
    SimOpenCounts OpenCounts() const;
    // Blocks until at least `count` reads are blocked waiting for input on this controller, or
    // timeoutMs milliseconds have passed; false on timeout. A read that only looks (timeout 0) or
    // finds a report due never counts. Lets a test unplug or write while a read is surely pending.
    bool WaitForWaitingReads(size_t count, uint32_t timeoutMs) const;
    // The same for writes blocked on a stalled or holding controller.
    bool WaitForStalledWrites(size_t count, uint32_t timeoutMs) const;

    // Every report taken and handed over, in both directions. An input report is recorded when a
    // read hands it over, whole, however many of its bytes the read asked for.
    CSimReportLog& Log() { return m_Log; }
    const CSimReportLog& Log() const { return m_Log; }

    // What the platform hands out for this controller's path. NotFound while unplugged.
    std::unique_ptr<IHidDeviceHandle> OpenDevice(HidError* error);
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(HidError* error);
    std::unique_ptr<IHidReadChannel> OpenReadChannel(HidError* error);

private:
    friend class CSimDeviceHandle;
    friend class CSimWriteChannel;
    friend class CSimReadChannel;

    using Clock = std::chrono::steady_clock;

    // The input that arrived for one read channel and was not read yet, oldest first, at most
    // SIM_READ_QUEUE_DEPTH. Owned by its channel, listed here while the channel exists; touched
    // only under m_Lock.
    struct InputQueue {
        uint64_t plugSession = 0;
        std::deque<std::vector<uint8_t>> reports;
    };

    CSimController(int row, std::string path, EventSink events);

    // False, with the cause in *error, when an open must fail now.
    bool CheckOpenLocked(HidError fault, HidError* error) const;
    bool IsCurrentLocked(uint64_t plugSession) const;
    // Puts a report in flight, in order of due time (equal times keep their order).
    void SendLocked(const SimReplies::Input& input);
    // Hands every report due by `now` to the read channels of the current plug-in, and carries
    // out a removal that has come due (SimReplies::UnplugAt).
    void DeliverDueLocked(Clock::time_point now);
    // Sends a model's input and takes its timed removal.
    void CarryOutInputLocked(const SimReplies& replies);
    void UnplugLocked();
    // Blocks a write the controller does not take now, with the state lock released while it
    // waits, until `until`, the controller is pulled, or (while `holding`) the hold is over.
    // False when the controller was pulled or `until` passed with the write still not taken.
    bool BlockWriteLocked(std::unique_lock<std::mutex>& lock, uint64_t plugSession,
                          Clock::time_point until, bool holding);
    // Starts a hold of `milliseconds` from now: what is in flight arrives no earlier than its end.
    void StartHoldLocked(uint32_t milliseconds);

    // Channel side; see the channel classes in the .cpp.
    bool TakeOutputReport(uint64_t plugSession, const uint8_t* report, size_t length);
    HidReadResult ReadInput(InputQueue& queue, uint8_t* buffer, size_t capacity,
                            size_t requestLength, uint32_t timeoutMs);
    bool AttributesValid(uint64_t plugSession);
    bool IsReadGone(const InputQueue& queue);
    void AttachReadQueue(InputQueue& queue);
    void DetachReadQueue(InputQueue& queue);
    HidError TryLockExclusive(const void* holder, uint64_t plugSession);
    void UnlockExclusive(const void* holder);

    const int m_Row;
    const SimControllerIds m_Ids;
    const std::string m_Path;
    const EventSink m_Events;

    std::mutex m_WriteLock;
    mutable std::mutex m_Lock;  // guards everything below except the counters and the log
    std::condition_variable m_InputChanged;          // readers wait here
    mutable std::condition_variable m_ReadsChanged;  // WaitForWaitingReads waits here
    mutable std::condition_variable m_WritesChanged;  // WaitForStalledWrites waits here
    std::condition_variable m_PlugChanged;           // stalled and held writes wait here
    bool m_Plugged = false;
    uint64_t m_PlugSession = 0;  // counts unplugs; a handle or channel keeps the one it was made in
    std::vector<InputQueue*> m_ReadQueues;
    std::deque<SimReplies::Input> m_InFlight;  // not yet due, earliest first
    // The write channel holding the exclusive lock, and the plug-in it belongs to; a holder of
    // an earlier plug-in holds nothing any more.
    const void* m_ExclusiveHolder = nullptr;
    uint64_t m_ExclusiveSession = 0;
    size_t m_WaitingReads = 0;
    size_t m_StalledWrites = 0;
    bool m_Stalled = false;  // takes no output report until the next unplug
    Clock::time_point m_HoldUntil{};  // takes no output report and sends nothing before this
    std::optional<Clock::time_point> m_UnplugDue;  // a removal a model asked for, until it happens
    std::shared_ptr<ISimControllerModel> m_Model;
    uint32_t m_ReplyDelayMs = 0;
    uint32_t m_UnplugAfter = 0;
    SimOpenFaults m_Faults;

    std::atomic<uint32_t> m_StalledWriteMs{SIM_STALLED_WRITE_MS};
    std::atomic<int> m_LiveHandles{0};
    std::atomic<int> m_LiveWriteChannels{0};
    std::atomic<int> m_LiveReadChannels{0};

    CSimReportLog m_Log;
};
