/*
 * Wraps the simulated platform's read and write channels so that a script decides what the host
 * sees of each answer. A write goes straight to the simulation unless it is the one to refuse. A
 * read first drains the simulation's answers, passes each through the script into the channel's
 * own queue, and then lets the virtual clock decide whether the front report is due. Script, clock
 * and simulation sit in one shared block that platform and channels own together. The script is
 * taken over by value, so its stop action must be set before the platform is built.
 */
#include "support/reply_fault_platform.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kBlockMarker = 5;
constexpr uint8_t kFramedCommandType = 22;
constexpr uint8_t kFramedAck = 20;

class CFaultWriteChannel : public IHidWriteChannel {
public:
    CFaultWriteChannel(std::unique_ptr<IHidWriteChannel> inner,
                       std::shared_ptr<CReplyFaultPlatform::Shared> shared)
        : m_Inner(std::move(inner)), m_Shared(std::move(shared)) {}

    bool WriteReport(const uint8_t* report, size_t length) override {
        {
            // The lock covers only the count of writes and is released before the inner write. A
            // refused report never reaches the controller, so it brings no answer.
            std::lock_guard lock(m_Shared->lock);
            if (m_Shared->script.RefuseNextWrite()) {
                return false;
            }
        }
        return m_Inner->WriteReport(report, length);
    }
    HidError TryLockExclusive() override { return m_Inner->TryLockExclusive(); }
    void UnlockExclusive() override { m_Inner->UnlockExclusive(); }

private:
    std::unique_ptr<IHidWriteChannel> m_Inner;
    std::shared_ptr<CReplyFaultPlatform::Shared> m_Shared;
};

class CFaultReadChannel : public IHidReadChannel {
public:
    CFaultReadChannel(std::unique_ptr<IHidReadChannel> inner,
                      std::shared_ptr<CReplyFaultPlatform::Shared> shared)
        : m_Inner(std::move(inner)), m_Shared(std::move(shared)) {}

    HidReadResult ReadReport(uint8_t* buffer, size_t capacity, size_t requestLength,
                             uint32_t timeoutMs) override {
        // Held for the whole read, the script's stop action included; only the unplug path
        // releases it early.
        std::unique_lock lock(m_Shared->lock);
        // The controller answers as the request is written: whatever it has said is there now.
        while (true) {
            uint8_t answer[HID_RX_BUFFER] = {};
            // A timeout of 0 only polls, so the loop collects what is there without waiting under
            // the lock.
            const HidReadResult taken =
                m_Inner->ReadReport(answer, sizeof answer, sizeof answer, 0);
            // Once the controller is gone, reports still in m_Queue are no longer handed out.
            if (taken.status == HidReadStatus::Gone) {
                return taken;
            }
            if (taken.status != HidReadStatus::Report) {
                break;
            }
            bool unplug = false;
            for (CReplyScript::Timed& timed :
                 m_Shared->script.Apply(std::vector<uint8_t>(answer, answer + taken.length),
                                        m_Shared->nowMs, &unplug)) {
                // Nothing overtakes an answer that came before it.
                if (!m_Queue.empty()) {
                    // Keeps due times from falling along the queue, so looking at the front is
                    // enough. With the last report due at 150, an answer delivered at 100 also
                    // becomes due at 150.
                    timed.dueMs = std::max(timed.dueMs, m_Queue.back().dueMs);
                }
                m_Queue.push_back(std::move(timed));
            }
            if (unplug) {
                const int row = m_Shared->row;
                const std::shared_ptr<CSimHidPlatform> sim = m_Shared->sim;
                // Row and simulation are copied first, so the unplug runs without the lock.
                lock.unlock();
                sim->Unplug(row);
                return {HidReadStatus::Gone, 0};
            }
        }
        // A report due exactly at the bound still arrives. At time 1000 with a timeout of 100, one
        // due at 1100 is returned and the clock moves to 1100; one due at 1101 gives a timeout,
        // and the next read can get it.
        if (m_Queue.empty() || m_Queue.front().dueMs > m_Shared->nowMs + timeoutMs) {
            m_Shared->nowMs += timeoutMs;
            return {HidReadStatus::Timeout, 0};
        }
        // An overdue report must not turn the clock back.
        m_Shared->nowMs = std::max(m_Shared->nowMs, m_Queue.front().dueMs);
        const std::vector<uint8_t> report = std::move(m_Queue.front().report);
        m_Queue.pop_front();
        // A report longer than the request or the buffer is cut, and the rest is dropped.
        const size_t n = std::min({report.size(), requestLength, capacity});
        std::memcpy(buffer, report.data(), n);
        return {HidReadStatus::Report, n};
    }
    bool IsGone() override { return m_Inner->IsGone(); }

private:
    static constexpr size_t HID_RX_BUFFER = 128;

    std::unique_ptr<IHidReadChannel> m_Inner;
    std::shared_ptr<CReplyFaultPlatform::Shared> m_Shared;
    std::deque<CReplyScript::Timed> m_Queue;  // in the order the host is to read them
};

}  // namespace

CReplyScript::CReplyScript(std::span<const uint8_t> script, int row, uint32_t writeToRefuse)
    : m_Script(script.begin(), script.end()), m_Row(row), m_WriteToRefuse(writeToRefuse) {}

uint8_t CReplyScript::Next() {
    // A script that has run out lets the controller speak for itself.
    return m_Position < m_Script.size() ? m_Script[m_Position++] : 0;
}

bool CReplyScript::RefuseNextWrite() {
    // The count rises before the comparison, so the first write is number 1 and the refused one is
    // counted too.
    return ++m_Writes == m_WriteToRefuse;
}

// Row 3 is tested for the block layout, any other row for the framed one. A report too short to
// hold all the tested bytes is left alone.
void CReplyScript::Defuse(std::vector<uint8_t>& report) const {
    if (m_Row == 3) {
        if (report.size() >= 5 && report[1] == 0 && report[2] == kBlockMarker && report[3] == 0 &&
            report[4] == 0) {
            report[1] = 0x80;  // a foreign layout
        }
    } else if (report.size() >= 7 && report[2] == 0 && report[3] == kFramedCommandType &&
               report[6] == kFramedAck) {
        report[3] = kFramedCommandType + 1;  // a frame type nobody takes
    }
}

std::vector<CReplyScript::Timed> CReplyScript::Apply(std::vector<uint8_t> answer, uint64_t nowMs,
                                                     bool* unplug) {
    // The count is 8, so a byte of 11 gives 3, which is Late. An exhausted script yields 0, which
    // is Deliver.
    const auto fate = static_cast<ReplyFate>(Next() % static_cast<uint8_t>(ReplyFate::Count));
    switch (fate) {
        case ReplyFate::Deliver:
            return {{std::move(answer), nowMs}};
        case ReplyFate::Lose:
            return {};
        case ReplyFate::Double:
            return {{answer, nowMs}, {answer, nowMs}};
        case ReplyFate::Late:
            // The delay is 0 to 127 ms: a script byte of 200 gives 72.
            return {{std::move(answer), nowMs + Next() % kMaxLateMs}};
        case ReplyFate::Corrupt: {
            // The first byte, the report ID, is never hit. For a 64-byte answer a script byte of
            // 100 gives 1 + 100 % 63 = 38. An `at` of 0 means there is nothing to corrupt.
            const size_t at = answer.size() > 1 ? 1 + Next() % (answer.size() - 1) : 0;
            const uint8_t mask = Next();
            // A mask of 0 changes nothing, and the controller's genuine acknowledgement must then
            // not be passed to Defuse.
            if (at != 0 && mask != 0) {
                answer[at] ^= mask;
                // The changed byte may lie outside the fields that mark an acknowledgement, in
                // which case the report would still read as one.
                Defuse(answer);
            }
            return {{std::move(answer), nowMs}};
        }
        case ReplyFate::Stray: {
            // A report of the controller's length and ID with the script's bytes in it.
            std::vector<uint8_t> stray(answer.size(), 0);
            stray[0] = answer.empty() ? 0 : answer[0];
            // For a 64-byte answer a script byte of 200 is capped at 63, and only 63 more bytes
            // are taken from the script.
            const size_t count = std::min<size_t>(Next(), stray.size() - 1);
            for (size_t i = 0; i < count; ++i) {
                stray[1 + i] = Next();
            }
            Defuse(stray);
            return {{std::move(stray), nowMs}, {std::move(answer), nowMs}};
        }
        case ReplyFate::Stop:
            // This runs under the shared lock, so the action must not call AdvanceMs or use a
            // channel on this thread.
            if (m_Stop) {
                m_Stop();
            }
            return {{std::move(answer), nowMs}};
        // The modulo never yields Count. This is the one path that writes *unplug, so the caller
        // must start it as false.
        case ReplyFate::Unplug:
        case ReplyFate::Count:
            break;
    }
    *unplug = true;
    return {};
}

CReplyFaultPlatform::CReplyFaultPlatform(std::shared_ptr<CSimHidPlatform> sim, int row,
                                         CReplyScript script)
    : m_Shared(std::make_shared<Shared>(std::move(script), std::move(sim), row)) {}

void CReplyFaultPlatform::AdvanceMs(uint32_t milliseconds) {
    std::lock_guard lock(m_Shared->lock);
    m_Shared->nowMs += milliseconds;
}

std::vector<HidInterfaceInfo> CReplyFaultPlatform::EnumerateInterfaces() {
    return m_Shared->sim->EnumerateInterfaces();
}

std::unique_ptr<IHidDeviceHandle> CReplyFaultPlatform::OpenDevice(const std::string& path,
                                                                  HidError* error) {
    // Device handles are not wrapped: what goes through them meets no script.
    return m_Shared->sim->OpenDevice(path, error);
}

std::unique_ptr<IHidWriteChannel> CReplyFaultPlatform::OpenWriteChannel(const std::string& path,
                                                                        HidError* error) {
    std::unique_ptr<IHidWriteChannel> inner = m_Shared->sim->OpenWriteChannel(path, error);
    if (!inner) {
        return nullptr;
    }
    return std::make_unique<CFaultWriteChannel>(std::move(inner), m_Shared);
}

std::unique_ptr<IHidReadChannel> CReplyFaultPlatform::OpenReadChannel(const std::string& path,
                                                                      HidError* error) {
    std::unique_ptr<IHidReadChannel> inner = m_Shared->sim->OpenReadChannel(path, error);
    if (!inner) {
        return nullptr;
    }
    // A new channel starts with an empty queue, while the script goes on from where it stood.
    return std::make_unique<CFaultReadChannel>(std::move(inner), m_Shared);
}

std::unique_ptr<IHidWatch> CReplyFaultPlatform::WatchInterfaces(HidError* error) {
    return m_Shared->sim->WatchInterfaces(error);
}
