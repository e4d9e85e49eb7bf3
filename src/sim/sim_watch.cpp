#include "sim/sim_watch.h"

#include <functional>
#include <utility>

#include "base/ready_fd.h"

// The shared part of a watch: its pending events and its descriptor. The descriptor is raised
// while events are pending and lowered otherwise; both change under m_Lock, so a reader of the
// fd never sees it readable with nothing to take, nor quiet with something pending.
class CSimWatchInbox {
public:
    explicit CSimWatchInbox(std::unique_ptr<CReadyFd> ready) : m_Ready(std::move(ready)) {}
    CSimWatchInbox(const CSimWatchInbox&) = delete;
    CSimWatchInbox& operator=(const CSimWatchInbox&) = delete;

    int ReadFd() const { return m_Ready->Fd(); }

    void Post(uint32_t event) {
        std::lock_guard lock(m_Lock);
        if (m_Events.empty()) {
            m_Ready->Raise();
        }
        m_Events.push_back(event);
        // Under the lock, so that a replaced function is never still running once SetWake has
        // returned; it only posts or signals, so nothing waits here.
        if (m_Wake) {
            m_Wake();
        }
    }

    void SetWake(std::function<void()> wake) {
        std::lock_guard lock(m_Lock);
        m_Wake = std::move(wake);
        if (m_Wake && !m_Events.empty()) {
            m_Wake();
        }
    }

    std::vector<uint32_t> Take() {
        std::lock_guard lock(m_Lock);
        m_Ready->Lower();
        return std::exchange(m_Events, {});
    }

private:
    const std::unique_ptr<CReadyFd> m_Ready;
    std::mutex m_Lock;
    std::vector<uint32_t> m_Events;
    std::function<void()> m_Wake;  // for owners without a descriptor to wait on (Windows)
};

namespace {

class CSimWatch : public IHidWatch {
public:
    explicit CSimWatch(std::shared_ptr<CSimWatchInbox> inbox) : m_Inbox(std::move(inbox)) {}
    int NotifyFd() const override { return m_Inbox->ReadFd(); }
    std::vector<uint32_t> TakeEvents() override { return m_Inbox->Take(); }
    void SetNotifyCallback(std::function<void()> wake) override {
        m_Inbox->SetWake(std::move(wake));
    }

private:
    std::shared_ptr<CSimWatchInbox> m_Inbox;
};

}  // namespace

std::unique_ptr<IHidWatch> CSimWatchHub::Open(HidError* error) {
    std::unique_ptr<CReadyFd> ready = CReadyFd::Open();
    if (!ready) {
        if (error != nullptr) {
            *error = HidError::Io;
        }
        return nullptr;
    }
    auto inbox = std::make_shared<CSimWatchInbox>(std::move(ready));
    {
        std::lock_guard lock(m_Lock);
        m_Inboxes.push_back(inbox);
    }
    if (error != nullptr) {
        *error = HidError::None;
    }
    return std::make_unique<CSimWatch>(std::move(inbox));
}

void CSimWatchHub::Broadcast(uint32_t event) {
    std::lock_guard lock(m_Lock);
    std::erase_if(m_Inboxes,
                  [](const std::weak_ptr<CSimWatchInbox>& weak) { return weak.expired(); });
    for (const std::weak_ptr<CSimWatchInbox>& weak : m_Inboxes) {
        if (std::shared_ptr<CSimWatchInbox> inbox = weak.lock()) {
            inbox->Post(event);
        }
    }
}
