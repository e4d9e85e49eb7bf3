#include "sim/sim_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

// The shared part of a watch: its pending events and its pipe. The pipe holds one byte while
// events are pending and none otherwise; both change under m_Lock, so a reader of the fd never
// sees it readable with nothing to take, nor quiet with something pending.
class CSimWatchInbox {
public:
    CSimWatchInbox(int readFd, int writeFd) : m_ReadFd(readFd), m_WriteFd(writeFd) {}
    ~CSimWatchInbox() {
        close(m_ReadFd);
        close(m_WriteFd);
    }
    CSimWatchInbox(const CSimWatchInbox&) = delete;
    CSimWatchInbox& operator=(const CSimWatchInbox&) = delete;

    int ReadFd() const { return m_ReadFd; }

    void Post(uint32_t event) {
        std::lock_guard lock(m_Lock);
        if (m_Events.empty()) {
            const uint8_t mark = 1;
            // Cannot block (O_NONBLOCK) and cannot find the pipe full: it holds at most this byte.
            [[maybe_unused]] const ssize_t written = write(m_WriteFd, &mark, 1);
        }
        m_Events.push_back(event);
    }

    std::vector<uint32_t> Take() {
        std::lock_guard lock(m_Lock);
        uint8_t sink[16];
        while (true) {
            const ssize_t got = read(m_ReadFd, sink, sizeof sink);
            if (got > 0 || (got < 0 && errno == EINTR)) {
                continue;
            }
            break;  // empty (EAGAIN) or the write end is gone; either way nothing more to drain
        }
        return std::exchange(m_Events, {});
    }

private:
    const int m_ReadFd;
    const int m_WriteFd;
    std::mutex m_Lock;
    std::vector<uint32_t> m_Events;
};

namespace {

class CSimWatch : public IHidWatch {
public:
    explicit CSimWatch(std::shared_ptr<CSimWatchInbox> inbox) : m_Inbox(std::move(inbox)) {}
    int NotifyFd() const override { return m_Inbox->ReadFd(); }
    std::vector<uint32_t> TakeEvents() override { return m_Inbox->Take(); }

private:
    std::shared_ptr<CSimWatchInbox> m_Inbox;
};

}  // namespace

std::unique_ptr<IHidWatch> CSimWatchHub::Open(HidError* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error != nullptr) {
            *error = HidError::Io;
        }
        return nullptr;
    }
    auto inbox = std::make_shared<CSimWatchInbox>(fds[0], fds[1]);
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
