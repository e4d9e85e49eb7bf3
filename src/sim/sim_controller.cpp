#include "sim/sim_controller.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "device/device_change.h"
#include "sim/sim_echo_model.h"

namespace {

void SetError(HidError* error, HidError value) {
    if (error != nullptr) {
        *error = value;
    }
}

}  // namespace

class CSimDeviceHandle : public IHidDeviceHandle {
public:
    CSimDeviceHandle(std::shared_ptr<CSimController> controller, uint64_t plugSession)
        : m_Controller(std::move(controller)), m_PlugSession(plugSession) {
        ++m_Controller->m_LiveHandles;
    }
    ~CSimDeviceHandle() override { --m_Controller->m_LiveHandles; }
    CSimDeviceHandle(const CSimDeviceHandle&) = delete;
    CSimDeviceHandle& operator=(const CSimDeviceHandle&) = delete;

    // Like the ioctl on a node whose device is gone, the query fails once the controller was
    // pulled after the open.
    bool GetAttributes(uint16_t& vendorId, uint16_t& productId) override {
        if (!m_Controller->AttributesValid(m_PlugSession)) {
            return false;
        }
        vendorId = m_Controller->Ids().vendorId;
        productId = m_Controller->Ids().productId;
        return true;
    }

private:
    std::shared_ptr<CSimController> m_Controller;
    const uint64_t m_PlugSession;
};

class CSimWriteChannel : public IHidWriteChannel {
public:
    CSimWriteChannel(std::shared_ptr<CSimController> controller, uint64_t plugSession)
        : m_Controller(std::move(controller)), m_PlugSession(plugSession) {
        ++m_Controller->m_LiveWriteChannels;
    }
    ~CSimWriteChannel() override {
        // Closing the file releases its lock, as flock's does.
        m_Controller->UnlockExclusive(this);
        --m_Controller->m_LiveWriteChannels;
    }
    CSimWriteChannel(const CSimWriteChannel&) = delete;
    CSimWriteChannel& operator=(const CSimWriteChannel&) = delete;

    bool WriteReport(const uint8_t* report, size_t length) override {
        return m_Controller->TakeOutputReport(m_PlugSession, report, length);
    }

    HidError TryLockExclusive() override {
        return m_Controller->TryLockExclusive(this, m_PlugSession);
    }
    void UnlockExclusive() override { m_Controller->UnlockExclusive(this); }

private:
    std::shared_ptr<CSimController> m_Controller;
    const uint64_t m_PlugSession;
};

class CSimReadChannel : public IHidReadChannel {
public:
    CSimReadChannel(std::shared_ptr<CSimController> controller, uint64_t plugSession)
        : m_Controller(std::move(controller)) {
        m_Queue.plugSession = plugSession;
        m_Controller->AttachReadQueue(m_Queue);
        ++m_Controller->m_LiveReadChannels;
    }
    ~CSimReadChannel() override {
        m_Controller->DetachReadQueue(m_Queue);
        --m_Controller->m_LiveReadChannels;
    }
    CSimReadChannel(const CSimReadChannel&) = delete;
    CSimReadChannel& operator=(const CSimReadChannel&) = delete;

    HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                             uint32_t timeoutMs) override {
        return m_Controller->ReadInput(m_Queue, buffer, capacity, requestLength, timeoutMs);
    }

    bool IsGone() override { return m_Controller->IsReadGone(m_Queue); }

private:
    std::shared_ptr<CSimController> m_Controller;
    CSimController::InputQueue m_Queue;
};

std::shared_ptr<CSimController> CSimController::Create(int row, std::string path,
                                                       EventSink events) {
    // The constructor is private so that shared_from_this always has an owner to share.
    return std::shared_ptr<CSimController>(
        new CSimController(row, std::move(path), std::move(events)));
}

CSimController::CSimController(int row, std::string path, EventSink events)
    : m_Row(row),
      m_Ids(row >= 1 && row <= static_cast<int>(SIM_CONTROLLER_IDS.size())
                ? SIM_CONTROLLER_IDS[static_cast<size_t>(row - 1)]
                : throw std::out_of_range("simulated controller row must be 1, 2 or 3")),
      m_Path(std::move(path)),
      m_Events(std::move(events)),
      m_Model(std::make_shared<CSimEchoModel>()) {}

void CSimController::Plug() {
    std::lock_guard lock(m_Lock);
    // A removal that came due first is carried out, so that this plugs the controller in again.
    DeliverDueLocked(Clock::now());
    if (m_Plugged) {
        return;
    }
    m_Plugged = true;
    if (m_Events) {
        m_Events(DBT_DEVICEARRIVAL);
    }
}

void CSimController::Unplug() {
    std::lock_guard lock(m_Lock);
    UnplugLocked();
}

bool CSimController::IsPlugged() const {
    std::lock_guard lock(m_Lock);
    // A removal that is due has happened, though nothing has touched the controller since.
    return m_Plugged && !(m_UnplugDue && *m_UnplugDue <= Clock::now());
}

void CSimController::SetModel(std::shared_ptr<ISimControllerModel> model) {
    std::lock_guard lock(m_Lock);
    m_Model = std::move(model);
}

std::shared_ptr<ISimControllerModel> CSimController::Model() const {
    std::lock_guard lock(m_Lock);
    return m_Model;
}

void CSimController::SetReplyDelayMs(uint32_t milliseconds) {
    std::lock_guard lock(m_Lock);
    m_ReplyDelayMs = milliseconds;
}

uint32_t CSimController::ReplyDelayMs() const {
    std::lock_guard lock(m_Lock);
    return m_ReplyDelayMs;
}

bool CSimController::InjectInput(std::vector<uint8_t> report, uint32_t delayMs) {
    const SimReplies::Input input{std::move(report),
                                  Clock::now() + std::chrono::milliseconds(delayMs)};
    std::lock_guard lock(m_Lock);
    if (!m_Plugged) {
        return false;
    }
    SendLocked(input);
    return true;
}

void CSimController::UnplugAfterOutputReports(uint32_t count) {
    std::lock_guard lock(m_Lock);
    m_UnplugAfter = count;
}

void CSimController::SetOpenFaults(const SimOpenFaults& faults) {
    std::lock_guard lock(m_Lock);
    m_Faults = faults;
}

SimOpenCounts CSimController::OpenCounts() const {
    return {m_LiveHandles.load(), m_LiveWriteChannels.load(), m_LiveReadChannels.load()};
}

bool CSimController::WaitForWaitingReads(size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(m_Lock);
    return m_ReadsChanged.wait_until(lock, Clock::now() + std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_WaitingReads >= count; });
}

bool CSimController::WaitForStalledWrites(size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(m_Lock);
    return m_WritesChanged.wait_until(lock, Clock::now() + std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_StalledWrites >= count; });
}

std::unique_ptr<IHidDeviceHandle> CSimController::OpenDevice(HidError* error) {
    std::lock_guard lock(m_Lock);
    DeliverDueLocked(Clock::now());
    if (!CheckOpenLocked(m_Faults.deviceOpen, error)) {
        return nullptr;
    }
    return std::make_unique<CSimDeviceHandle>(shared_from_this(), m_PlugSession);
}

std::unique_ptr<IHidWriteChannel> CSimController::OpenWriteChannel(HidError* error) {
    std::lock_guard lock(m_Lock);
    DeliverDueLocked(Clock::now());
    if (!CheckOpenLocked(m_Faults.writeOpen, error)) {
        return nullptr;
    }
    return std::make_unique<CSimWriteChannel>(shared_from_this(), m_PlugSession);
}

std::unique_ptr<IHidReadChannel> CSimController::OpenReadChannel(HidError* error) {
    uint64_t plugSession = 0;
    std::shared_ptr<ISimControllerModel> model;
    {
        std::lock_guard lock(m_Lock);
        DeliverDueLocked(Clock::now());
        if (!CheckOpenLocked(m_Faults.readOpen, error)) {
            return nullptr;
        }
        plugSession = m_PlugSession;
        model = m_Model;
    }
    // The channel attaches its queue under the lock itself. Should the controller be pulled in
    // between, the channel is born stale and its reads say Gone, as a node removed right after
    // its open would.
    auto channel = std::make_unique<CSimReadChannel>(shared_from_this(), plugSession);
    if (model) {
        // Attached first, so that what the model says on the open reaches this channel too.
        SimReplies replies(m_Row, m_Ids.reportMode, ReplyDelayMs());
        model->OnReadChannelOpened(replies);
        std::lock_guard lock(m_Lock);
        if (IsCurrentLocked(plugSession)) {
            CarryOutInputLocked(replies);
        }
    }
    return channel;
}

bool CSimController::CheckOpenLocked(HidError fault, HidError* error) const {
    if (!m_Plugged) {
        SetError(error, HidError::NotFound);
        return false;
    }
    if (fault != HidError::None) {
        SetError(error, fault);
        return false;
    }
    SetError(error, HidError::None);
    return true;
}

bool CSimController::IsCurrentLocked(uint64_t plugSession) const {
    return m_Plugged && plugSession == m_PlugSession;
}

void CSimController::SendLocked(const SimReplies::Input& input) {
    DeliverDueLocked(Clock::now());
    if (!m_Plugged) {
        return;  // a timed removal came due: what was still to be sent goes with the power
    }
    // A holding controller sends nothing before the hold ends.
    const Clock::time_point due = std::max(input.due, m_HoldUntil);
    const auto later = std::upper_bound(m_InFlight.begin(), m_InFlight.end(), due,
                                        [](Clock::time_point due, const SimReplies::Input& queued) {
                                            return due < queued.due;
                                        });
    m_InFlight.insert(later, {input.bytes, due});
    // Waiting readers sleep until the earliest due time they know of; this one may be earlier.
    m_InputChanged.notify_all();
}

void CSimController::CarryOutInputLocked(const SimReplies& replies) {
    for (const SimReplies::Input& input : replies.Queued()) {
        SendLocked(input);
    }
    // After the input, so that a removal already due still lets it arrive first.
    if (replies.UnplugDue() && m_Plugged) {
        m_UnplugDue = replies.UnplugDue();
        DeliverDueLocked(Clock::now());
        m_InputChanged.notify_all();  // a waiting reader wakes for the removal too
    }
}

void CSimController::DeliverDueLocked(Clock::time_point now) {
    // Input due before a removal arrives ahead of it; the removal then drops the rest.
    const Clock::time_point until = m_UnplugDue ? std::min(now, *m_UnplugDue) : now;
    bool delivered = false;
    while (!m_InFlight.empty() && m_InFlight.front().due <= until) {
        for (InputQueue* queue : m_ReadQueues) {
            if (queue->plugSession != m_PlugSession) {
                continue;  // a stale channel only ever reads Gone
            }
            if (queue->reports.size() == SIM_READ_QUEUE_DEPTH) {
                queue->reports.pop_front();
            }
            queue->reports.push_back(m_InFlight.front().bytes);
        }
        m_InFlight.pop_front();
        delivered = true;
    }
    if (delivered) {
        m_InputChanged.notify_all();
    }
    if (m_UnplugDue && *m_UnplugDue <= now) {
        UnplugLocked();
    }
}

void CSimController::UnplugLocked() {
    if (!m_Plugged) {
        return;
    }
    m_Plugged = false;
    m_UnplugDue.reset();
    ++m_PlugSession;
    for (InputQueue* queue : m_ReadQueues) {
        queue->reports.clear();
    }
    m_InFlight.clear();
    m_ExclusiveHolder = nullptr;
    // The bus reset of the next plug-in clears a stalled endpoint, and a hold ends with the power.
    m_Stalled = false;
    m_HoldUntil = {};
    m_InputChanged.notify_all();
    m_PlugChanged.notify_all();
    if (m_Events) {
        m_Events(DBT_DEVICEREMOVECOMPLETE);
    }
}

bool CSimController::TakeOutputReport(uint64_t plugSession, const uint8_t* report, size_t length) {
    // A report is at least its ID byte; hidraw refuses an empty write too.
    if (report == nullptr || length == 0) {
        return false;
    }
    // The kernel times the transfer from when the write began, whatever it waits for meanwhile.
    const Clock::time_point giveUp =
        Clock::now() + std::chrono::milliseconds(m_StalledWriteMs.load());
    // Held until the answer is queued, so answers leave in the order the reports came in even
    // when two threads write at once.
    std::unique_lock writing(m_WriteLock);
    std::vector<uint8_t> bytes(report, report + length);
    std::shared_ptr<ISimControllerModel> model;
    uint32_t replyDelayMs = 0;
    bool countedForUnplug = false;
    bool lastBeforeUnplug = false;
    Clock::time_point taken;
    {
        std::unique_lock lock(m_Lock);
        while (true) {
            DeliverDueLocked(Clock::now());
            if (!IsCurrentLocked(plugSession)) {
                return false;
            }
            if (m_Stalled) {
                writing.unlock();
                return BlockWriteLocked(lock, plugSession, giveUp, false);
            }
            if (Clock::now() >= m_HoldUntil) {
                break;
            }
            // Waited out without the write lock, so that every write caught by the hold runs its
            // own timeout, as every transfer does; the locks are then taken again in their order.
            writing.unlock();
            if (!BlockWriteLocked(lock, plugSession, giveUp, true)) {
                return false;
            }
            lock.unlock();
            writing.lock();
            lock.lock();
        }
        taken = Clock::now();
        model = m_Model;
        replyDelayMs = m_ReplyDelayMs;
        countedForUnplug = m_UnplugAfter != 0;
        if (countedForUnplug) {
            lastBeforeUnplug = --m_UnplugAfter == 0;
        }
    }
    // Outside the state lock: a model may call back into the controller, and readers must not
    // wait on a model's work.
    SimReplies replies(m_Row, m_Ids.reportMode, replyDelayMs);
    if (model) {
        model->OnOutputReport(bytes, replies);
    }
    std::unique_lock lock(m_Lock);
    if (replies.UnplugInsteadRequested()) {
        if (countedForUnplug) {
            ++m_UnplugAfter;
        }
        if (IsCurrentLocked(plugSession)) {
            UnplugLocked();
        }
        return false;
    }
    if (replies.StallRequested() || replies.FailDue()) {
        // Not taken, so not recorded and not counted towards unplug-after: a stalled controller
        // takes no report from now on, a refused write is only this one, and what was queued for
        // it still leaves. A pull while the model ran already ended the wait.
        if (countedForUnplug) {
            ++m_UnplugAfter;
        }
        if (!IsCurrentLocked(plugSession)) {
            return false;
        }
        Clock::time_point until = giveUp;
        if (replies.StallRequested()) {
            m_Stalled = true;
        } else {
            CarryOutInputLocked(replies);
            until = std::min(giveUp, *replies.FailDue());
        }
        writing.unlock();
        return BlockWriteLocked(lock, plugSession, until, false);
    }
    if (replies.TakeDue()) {
        // Taken late: the write waits (the write lock held, as a second write waits behind a
        // first the device has not taken), until then, the system's bound or a removal.
        const Clock::time_point until = std::min(giveUp, *replies.TakeDue());
        m_PlugChanged.wait_until(lock, until, [&] { return !IsCurrentLocked(plugSession); });
        if (!IsCurrentLocked(plugSession) || *replies.TakeDue() > giveUp) {
            if (countedForUnplug) {
                ++m_UnplugAfter;
            }
            return false;
        }
    }
    // Recorded only now that the model has said the report was taken, stamped with the time it
    // came in.
    m_Log.Record(SimDirection::Out, std::move(bytes), taken);
    // Pulled (and maybe plugged again) while the model ran: the answer belongs to a plug-in
    // that no longer exists, and so does the self-unplug.
    if (!IsCurrentLocked(plugSession)) {
        return true;
    }
    if (lastBeforeUnplug || replies.UnplugRequested()) {
        UnplugLocked();
        return true;
    }
    if (replies.HoldMs() != 0) {
        StartHoldLocked(replies.HoldMs());
    }
    CarryOutInputLocked(replies);
    return true;
}

bool CSimController::BlockWriteLocked(std::unique_lock<std::mutex>& lock, uint64_t plugSession,
                                      Clock::time_point until, bool holding) {
    // The caller let go of the write lock: another write blocks on its own instead of behind this
    // one, and the wait releases the state lock, so reads and plug changes go on meanwhile.
    ++m_StalledWrites;
    m_WritesChanged.notify_all();
    // Nobody wakes the writers when a hold is over: they wake at its end themselves.
    const Clock::time_point wake = holding ? std::min(until, m_HoldUntil) : until;
    m_PlugChanged.wait_until(lock, wake, [&] { return !IsCurrentLocked(plugSession); });
    --m_StalledWrites;
    return holding && IsCurrentLocked(plugSession) && Clock::now() < until;
}

void CSimController::StartHoldLocked(uint32_t milliseconds) {
    const Clock::time_point now = Clock::now();
    // What was due by now has arrived; the rest waits for the hold to end, in its order.
    DeliverDueLocked(now);
    m_HoldUntil = now + std::chrono::milliseconds(milliseconds);
    for (SimReplies::Input& input : m_InFlight) {
        input.due = std::max(input.due, m_HoldUntil);
    }
}

HidReadResult CSimController::ReadInput(InputQueue& queue, uint8_t* buffer, size_t capacity,
                                        size_t requestLength, uint32_t timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> report;
    HidReadResult result;
    {
        std::unique_lock lock(m_Lock);
        bool waiting = false;
        while (true) {
            // Before the plug check: a removal that has come due ends this read as Gone.
            const Clock::time_point now = Clock::now();
            DeliverDueLocked(now);
            if (!IsCurrentLocked(queue.plugSession)) {
                result.status = HidReadStatus::Gone;
                break;
            }
            if (!queue.reports.empty()) {
                report = std::move(queue.reports.front());
                queue.reports.pop_front();
                m_Log.Record(SimDirection::In, report);
                result.status = HidReadStatus::Report;
                break;
            }
            if (now >= deadline) {
                result.status = HidReadStatus::Timeout;
                break;
            }
            if (!waiting) {
                waiting = true;
                ++m_WaitingReads;
                m_ReadsChanged.notify_all();
            }
            Clock::time_point wake = deadline;
            if (!m_InFlight.empty()) {
                wake = std::min(wake, m_InFlight.front().due);
            }
            if (m_UnplugDue) {
                wake = std::min(wake, *m_UnplugDue);
            }
            m_InputChanged.wait_until(lock, wake);
        }
        if (waiting) {
            --m_WaitingReads;
        }
    }
    if (result.status == HidReadStatus::Report) {
        result.length = std::min({report.size(), requestLength, capacity});
        if (result.length != 0) {
            std::memcpy(buffer, report.data(), result.length);
        }
    }
    return result;
}

bool CSimController::AttributesValid(uint64_t plugSession) {
    std::lock_guard lock(m_Lock);
    DeliverDueLocked(Clock::now());
    return IsCurrentLocked(plugSession);
}

bool CSimController::IsReadGone(const InputQueue& queue) {
    std::lock_guard lock(m_Lock);
    DeliverDueLocked(Clock::now());
    return !IsCurrentLocked(queue.plugSession);
}

void CSimController::AttachReadQueue(InputQueue& queue) {
    std::lock_guard lock(m_Lock);
    // What arrived before this open went to the channels open then, not to this one.
    DeliverDueLocked(Clock::now());
    m_ReadQueues.push_back(&queue);
}

void CSimController::DetachReadQueue(InputQueue& queue) {
    std::lock_guard lock(m_Lock);
    // What arrived while this channel was open still goes to the others that were open then.
    DeliverDueLocked(Clock::now());
    std::erase(m_ReadQueues, &queue);
}

HidError CSimController::TryLockExclusive(const void* holder, uint64_t plugSession) {
    std::lock_guard lock(m_Lock);
    if (!IsCurrentLocked(plugSession)) {
        return HidError::Gone;
    }
    if (m_ExclusiveHolder != nullptr && m_ExclusiveHolder != holder &&
        m_ExclusiveSession == m_PlugSession) {
        return HidError::InUse;
    }
    m_ExclusiveHolder = holder;
    m_ExclusiveSession = m_PlugSession;
    return HidError::None;
}

void CSimController::UnlockExclusive(const void* holder) {
    std::lock_guard lock(m_Lock);
    if (m_ExclusiveHolder == holder) {
        m_ExclusiveHolder = nullptr;
    }
}
