// A write channel whose writes end within a bound, whatever the channel it wraps does.
//
// A USB controller that stops taking output reports holds a hidraw write() inside the kernel
// for about 5 s (the interrupt-OUT transfer's timeout), and that wait cannot be interrupted.
// Every query and every update step would wait that long per report. This decorator hands each
// report to a writer thread of its own and waits at most the bound for it; a write that has not
// returned by then is given up on, and while it is still stuck, later writes fail at once
// instead of queueing behind it.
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
#include <memory>
#include <thread>

#include "device/hid_platform.h"

// How long a write may take before it is given up on, in milliseconds: far longer than a
// controller that takes reports ever needs, far shorter than the kernel's 5 s.
inline constexpr uint32_t HID_WRITE_BOUND_MS = 1000;

enum class BoundedWriteStatus {
    Written,   // the wrapped channel took the report
    Refused,   // the wrapped channel returned false within the bound
    TimedOut,  // the bound passed first; the write goes on in the background
    Stuck,     // an earlier write has not returned yet; this report was not handed over
};

class CBoundedWriteChannel : public IHidWriteChannel {
public:
    explicit CBoundedWriteChannel(std::unique_ptr<IHidWriteChannel> inner,
                                  uint32_t boundMs = HID_WRITE_BOUND_MS);
    ~CBoundedWriteChannel() override;
    CBoundedWriteChannel(const CBoundedWriteChannel&) = delete;
    CBoundedWriteChannel& operator=(const CBoundedWriteChannel&) = delete;

    // The report is copied: the caller's buffer is free again when this returns, even when the
    // write goes on. A report longer than HID_TX_REPORT_SIZE is Refused without being written.
    BoundedWriteStatus Write(const uint8_t* report, size_t length);

    // True only for Written.
    bool WriteReport(const uint8_t* report, size_t length) override;
    // Straight to the wrapped channel: neither blocks.
    HidError TryLockExclusive() override;
    void UnlockExclusive() override;

private:
    struct State;
    // The writer thread's loop: one report at a time, until the close finds no write out.
    static void RunWriter(State& state);

    std::shared_ptr<State> m_State;
    const std::chrono::milliseconds m_Bound;
    std::thread m_Writer;
};
