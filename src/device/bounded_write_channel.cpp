#include "device/bounded_write_channel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "device/report_envelope.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long each side looks for the other before it sleeps, in microseconds. A controller that
// takes a report at once returns it well within the caller's look, and a host that answers at
// once has its next report in within the writer's; then no thread is woken. Each look that
// finds nothing is lost CPU, so a side looks only where the last hand-off says it may pay:
// beside a controller that replies after milliseconds, neither side spins on most reports.
constexpr auto kCallerSpin = std::chrono::microseconds(20);
constexpr auto kWriterSpin = std::chrono::microseconds(30);
// How often a caller waiting for its write asks its abandon check.
constexpr auto kAbandonSlice = std::chrono::milliseconds(20);
// The writer looks after a write only when the report before came within this time of the
// write before it, its own wake-up included: a host that took longer was waiting for a reply or
// for a core, and a look would only take the core from the thread that brings the reply.
constexpr auto kWriterLookAfterGap = std::chrono::microseconds(100);

// The request word: the number of the latest report handed over, and the close.
constexpr uint32_t kClosed = 0x80000000u;
constexpr uint32_t kTicketMask = 0x7FFFFFFFu;

// Beyond this, each turn of a look yields the core: with more threads than cores, the other
// side may be waiting for this very core, and a plain spin would only delay it.
constexpr auto kSpinBeforeYield = std::chrono::microseconds(2);

// Spins until done() holds or `spin` has passed; true when it holds.
template <typename Done>
bool SpinFor(std::chrono::microseconds spin, Done done) {
    const Clock::time_point start = Clock::now();
    Clock::time_point now = start;
    do {
        if (done()) {
            return true;
        }
        if (now - start > kSpinBeforeYield) {
            std::this_thread::yield();
        }
        now = Clock::now();
    } while (now - start < spin);
    return done();
}

}  // namespace

struct CBoundedWriteChannel::State {
    explicit State(std::unique_ptr<IHidWriteChannel> channel) : inner(std::move(channel)) {}

    const std::unique_ptr<IHidWriteChannel> inner;

    // Set by the caller only: the ticket of the latest report handed over, and kClosed once the
    // decorator is gone.
    std::atomic<uint32_t> requested{0};
    // Set by the writer only: the ticket of the latest write that returned. A write is out while
    // the two tickets differ; the report buffer belongs to the writer then, and to Write
    // otherwise, and these two words carry it across (release on one side, acquire on the other).
    std::atomic<uint32_t> finished{0};
    std::atomic<bool> written{false};  // what the write of `finished` returned
    size_t length = 0;
    uint8_t report[HID_TX_REPORT_SIZE] = {};

    // A side whose look found nothing sleeps on a condition variable (the caller's sleep has a
    // bound, which an atomic wait does not offer), after it has said so in its flag under the
    // lock. The other side takes the lock only when the flag is up. Each side stores its own
    // word before it reads the other's flag, and the sleeper sets its flag before it reads the
    // word (all sequentially consistent), so either the sleeper sees the word or the other side
    // sees the flag.
    std::mutex lock;
    std::condition_variable handedOver;  // the writer's sleep: a report or the close
    std::condition_variable returned;    // the caller's sleep: the write's return
    std::atomic<bool> writerSleeping{false};
    std::atomic<bool> callerSleeping{false};
};

namespace {

// Wakes the side asleep on `wake`. Taking the lock and letting it go first makes sure a side
// between its check and its wait is inside the wait before the notification.
void WakeSleeper(std::mutex& lock, std::condition_variable& wake) {
    { std::lock_guard sync(lock); }
    wake.notify_one();
}

}  // namespace

void CBoundedWriteChannel::RunWriter(State& state) {
    uint32_t handled = 0;
    bool look = true;
    Clock::time_point wrote = Clock::now();
    while (true) {
        uint32_t word = 0;
        const auto handedOver = [&] {
            word = state.requested.load(std::memory_order_seq_cst);
            return (word & kTicketMask) != handled || (word & kClosed) != 0;
        };
        if (!(look && SpinFor(kWriterSpin, handedOver))) {
            std::unique_lock lock(state.lock);
            state.writerSleeping.store(true, std::memory_order_seq_cst);
            state.handedOver.wait(lock, handedOver);
            state.writerSleeping.store(false, std::memory_order_relaxed);
            look = Clock::now() - wrote < kWriterLookAfterGap;
        }
        // A report handed over before the close still goes out, so that a write the caller
        // gave up on ends as it would have.
        if ((word & kTicketMask) == handled) {
            return;
        }
        handled = word & kTicketMask;
        const bool written = state.inner->WriteReport(state.report, state.length);
        state.written.store(written, std::memory_order_relaxed);
        state.finished.store(handled, std::memory_order_seq_cst);
        if (state.callerSleeping.load(std::memory_order_seq_cst)) {
            WakeSleeper(state.lock, state.returned);
        }
        wrote = Clock::now();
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
    State& state = *m_State;
    const uint32_t word = state.requested.fetch_or(kClosed, std::memory_order_seq_cst);
    WakeSleeper(state.lock, state.handedOver);
    const bool stuck = (word & kTicketMask) != state.finished.load(std::memory_order_seq_cst);
    if (!stuck) {
        m_Writer.join();
        return;
    }
    // The channel is closed only once its write returns; its lock is let go of now, as the
    // close would, so that a channel opened next does not find the controller held by this
    // program's own stuck write.
    state.inner->UnlockExclusive();
    m_Writer.detach();
}

BoundedWriteStatus CBoundedWriteChannel::Write(const uint8_t* report, size_t length,
                                               const WriteAbandonCheck& abandon) {
    if (length > sizeof m_State->report) {
        return BoundedWriteStatus::Refused;
    }
    if (!m_Writer.joinable()) {
        return m_State->inner->WriteReport(report, length) ? BoundedWriteStatus::Written
                                                           : BoundedWriteStatus::Refused;
    }
    State& state = *m_State;
    const Clock::time_point deadline = Clock::now() + m_Bound;
    // Only this thread stores `requested`, so its own last store is what it reads here.
    const uint32_t previous = state.requested.load(std::memory_order_relaxed) & kTicketMask;
    // A write given up on earlier may still be taken: the controller may only be slow (it erases).
    // This report waits for it, within its own bound, rather than failing at once: where the
    // system sets no limit of its own, every try of a request then waits as long as the first.
    // One report is out at a time, so they still reach the controller in order.
    if (state.finished.load(std::memory_order_acquire) != previous) {
        switch (WaitForReturn(previous, deadline, abandon)) {
            case BoundedWriteStatus::Written:
                break;
            case BoundedWriteStatus::Abandoned:
                return BoundedWriteStatus::Abandoned;
            default:
                return BoundedWriteStatus::Stuck;
        }
    }
    if (length != 0) {
        std::memcpy(state.report, report, length);
    }
    state.length = length;
    const uint32_t ticket = (previous + 1) & kTicketMask;
    state.requested.store(ticket, std::memory_order_seq_cst);
    const bool writerAwake = !state.writerSleeping.load(std::memory_order_seq_cst);
    if (!writerAwake) {
        WakeSleeper(state.lock, state.handedOver);
    }

    const auto done = [&] { return state.finished.load(std::memory_order_acquire) == ticket; };
    // A writer that was asleep takes longer to wake than a look lasts, and a spinning caller
    // could hold the very core it needs.
    if (!(writerAwake ? SpinFor(kCallerSpin, done) : done())) {
        if (const BoundedWriteStatus waited = WaitForReturn(ticket, deadline, abandon);
            waited != BoundedWriteStatus::Written) {
            return waited;
        }
    }
    return state.written.load(std::memory_order_relaxed) ? BoundedWriteStatus::Written
                                                         : BoundedWriteStatus::Refused;
}

BoundedWriteStatus CBoundedWriteChannel::WaitForReturn(uint32_t ticket, Clock::time_point deadline,
                                                       const WriteAbandonCheck& abandon) {
    State& state = *m_State;
    std::unique_lock lock(state.lock);
    state.callerSleeping.store(true, std::memory_order_seq_cst);
    const auto returned = [&] { return state.finished.load(std::memory_order_seq_cst) == ticket; };
    // The check is asked only once a slice has passed: a write the controller takes at once is
    // never abandoned, whatever the check would say.
    BoundedWriteStatus status = BoundedWriteStatus::Written;
    while (true) {
        const Clock::time_point wake =
            abandon ? std::min(deadline, Clock::now() + kAbandonSlice) : deadline;
        if (state.returned.wait_until(lock, wake, returned)) {
            break;
        }
        if (Clock::now() >= deadline) {
            status = BoundedWriteStatus::TimedOut;
            break;
        }
        // Asked without the lock: the check may look at other channels.
        lock.unlock();
        const bool stop = abandon();
        lock.lock();
        if (stop && !returned()) {
            status = BoundedWriteStatus::Abandoned;
            break;
        }
    }
    state.callerSleeping.store(false, std::memory_order_relaxed);
    return status;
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
