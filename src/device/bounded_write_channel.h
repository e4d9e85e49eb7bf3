// A write channel whose writes end within a bound, whatever the channel it wraps does, and whose
// caller can stop waiting at once.
//
// On Linux the kernel bounds a write itself: a USB controller whose interrupt-OUT endpoint takes
// nothing holds a hidraw write() inside usbhid for 5 s, uninterruptibly, and then fails it. A
// controller may do that for seconds on purpose (a chip that runs its code from the flash it is
// erasing), and the update must wait it out, so the bound here lies above the kernel's: on Linux
// the caller always learns what the kernel made of the write. On Windows a write has no limit of
// its own, and this bound is the only one. The report goes to a writer thread of its own; the
// caller waits at most the bound, or until its abandon check says the wait is pointless (the
// controller was removed, the user stopped), and a write given up on goes on in the background.
// While it is still out, a later write waits for it within its own bound (one report is out at a
// time, so they stay in order) and goes out once it has returned.
//
// Ownership: the wrapped channel and the writer's state live in a state object shared by this
// decorator and its writer thread. Destroying the decorator never waits for a stuck write: the
// thread is detached then, and the wrapped channel is closed by the writer as soon as its write
// returns. Otherwise the thread is joined and the channel closed before the destructor returns.
//
// Threads: WriteReport from one thread at a time (CHid serialises its writes); the lock calls
// from any thread, also beside a write in progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "device/hid_platform.h"

// How long a write may take before it is given up on, in milliseconds: above the bound the
// Linux USB HID driver gives an interrupt-OUT write, so that on Linux the kernel's own outcome
// decides.
inline constexpr uint32_t HID_WRITE_BOUND_MS = 6000;
inline constexpr uint32_t HID_LINUX_USBHID_WRITE_TIMEOUT_MS = 5000;
static_assert(HID_WRITE_BOUND_MS > HID_LINUX_USBHID_WRITE_TIMEOUT_MS);

enum class BoundedWriteStatus {
    Written,    // the wrapped channel took the report
    Refused,    // the wrapped channel returned false within the bound
    TimedOut,   // the bound passed first; the write goes on in the background
    Abandoned,  // the abandon check said to stop waiting; the write goes on in the background
    Stuck,      // an earlier write did not return within this write's bound; this report was
                // not handed over
};

// Asked while a caller waits for its write, every few tens of milliseconds: true ends the wait.
using WriteAbandonCheck = std::function<bool()>;

class CBoundedWriteChannel : public IHidWriteChannel {
public:
    explicit CBoundedWriteChannel(std::unique_ptr<IHidWriteChannel> inner,
                                  uint32_t boundMs = HID_WRITE_BOUND_MS);
    ~CBoundedWriteChannel() override;
    CBoundedWriteChannel(const CBoundedWriteChannel&) = delete;
    CBoundedWriteChannel& operator=(const CBoundedWriteChannel&) = delete;

    // The report is copied: the caller's buffer is free again when this returns, even when the
    // write goes on. A report longer than HID_TX_REPORT_SIZE is Refused without being written.
    // `abandon` (may be empty) is asked while the wait lasts, also while this report waits for
    // an earlier one still out.
    BoundedWriteStatus Write(const uint8_t* report, size_t length,
                             const WriteAbandonCheck& abandon = {});

    // True only for Written.
    bool WriteReport(const uint8_t* report, size_t length) override;
    // Straight to the wrapped channel: neither blocks.
    HidError TryLockExclusive() override;
    void UnlockExclusive() override;

private:
    struct State;
    using Clock = std::chrono::steady_clock;

    // The writer thread's loop: one report at a time, until the close finds no write out.
    static void RunWriter(State& state);
    // Waits until the write of `ticket` has returned (Written, whatever it returned), the
    // deadline has passed (TimedOut) or `abandon` says to stop (Abandoned).
    BoundedWriteStatus WaitForReturn(uint32_t ticket, Clock::time_point deadline,
                                     const WriteAbandonCheck& abandon);

    std::shared_ptr<State> m_State;
    const std::chrono::milliseconds m_Bound;
    std::thread m_Writer;
};
