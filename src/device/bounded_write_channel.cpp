#include "device/bounded_write_channel.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "device/report_envelope.h"

struct CBoundedWriteChannel::State {
    explicit State(std::unique_ptr<IHidWriteChannel> channel) : inner(std::move(channel)) {}

    const std::unique_ptr<IHidWriteChannel> inner;

    std::mutex lock;                     // guards everything below
    std::condition_variable handedOver;  // the writer waits for a report or the close
    std::condition_variable returned;    // Write waits for the writer's write to return
    // A write is out while these differ. The report buffer belongs to the writer then, and to
    // Write otherwise, so neither copies it under the lock a second time.
    uint64_t requested = 0;
    uint64_t finished = 0;
    bool written = false;  // what the latest finished write returned
    bool closed = false;   // the decorator is gone: the writer ends once no write is out
    size_t length = 0;
    uint8_t report[HID_TX_REPORT_SIZE] = {};
};

void CBoundedWriteChannel::RunWriter(State& state) {
    std::unique_lock lock(state.lock);
    while (true) {
        state.handedOver.wait(lock,
                              [&] { return state.requested != state.finished || state.closed; });
        if (state.requested == state.finished) {
            return;
        }
        lock.unlock();
        const bool written = state.inner->WriteReport(state.report, state.length);
        lock.lock();
        state.written = written;
        state.finished = state.requested;
        // Woken without the lock held, the caller need not wait for it again.
        lock.unlock();
        state.returned.notify_one();
        lock.lock();
    }
}

CBoundedWriteChannel::CBoundedWriteChannel(std::unique_ptr<IHidWriteChannel> inner,
                                           uint32_t boundMs)
    : m_State(std::make_shared<State>(std::move(inner))), m_Bound(boundMs) {
    try {
        // The thread keeps the state alive, so that a write still stuck when this decorator
        // goes has a channel to return from.
        m_Writer = std::thread([state = m_State] { RunWriter(*state); });
    } catch (const std::system_error&) {
        // Without a thread the reports go out on the caller's thread, unbounded, as they
        // did before there was a bound.
    }
}

CBoundedWriteChannel::~CBoundedWriteChannel() {
    if (!m_Writer.joinable()) {
        return;
    }
    bool stuck = false;
    {
        std::lock_guard lock(m_State->lock);
        m_State->closed = true;
        stuck = m_State->requested != m_State->finished;
        m_State->handedOver.notify_one();
    }
    if (!stuck) {
        m_Writer.join();
        return;
    }
    // The channel is closed only once its write returns; its lock is let go of now, as the
    // close would, so that a channel opened next does not find the controller held by this
    // program's own stuck write.
    m_State->inner->UnlockExclusive();
    m_Writer.detach();
}

BoundedWriteStatus CBoundedWriteChannel::Write(const uint8_t* report, size_t length) {
    if (length > sizeof m_State->report) {
        return BoundedWriteStatus::Refused;
    }
    if (!m_Writer.joinable()) {
        return m_State->inner->WriteReport(report, length) ? BoundedWriteStatus::Written
                                                           : BoundedWriteStatus::Refused;
    }
    State& state = *m_State;
    std::unique_lock lock(state.lock);
    if (state.requested != state.finished) {
        return BoundedWriteStatus::Stuck;
    }
    if (length != 0) {
        std::memcpy(state.report, report, length);
    }
    state.length = length;
    const uint64_t ticket = ++state.requested;
    lock.unlock();
    state.handedOver.notify_one();
    lock.lock();
    if (!state.returned.wait_for(lock, m_Bound, [&] { return state.finished == ticket; })) {
        return BoundedWriteStatus::TimedOut;
    }
    return state.written ? BoundedWriteStatus::Written : BoundedWriteStatus::Refused;
}

bool CBoundedWriteChannel::WriteReport(const uint8_t* report, size_t length) {
    return Write(report, length) == BoundedWriteStatus::Written;
}

HidError CBoundedWriteChannel::TryLockExclusive() {
    return m_State->inner->TryLockExclusive();
}

void CBoundedWriteChannel::UnlockExclusive() {
    m_State->inner->UnlockExclusive();
}
