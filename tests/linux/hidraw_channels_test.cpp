// The read and write channels on a SOCK_SEQPACKET socket pair, which keeps report boundaries as
// hidraw does: one write() is one report, one read() takes one report and drops what does not fit.
//
// What only a real hidraw node can show (see the kernel-hid lab): that the kernel really sends
// unnumbered input reports without their ID byte, that a removed device answers POLLHUP|POLLERR
// and then EIO, and that a write of [00][64 bytes] reaches an unnumbered device as 64 bytes.

#include "device/linux/hidraw_channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/read_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kCapacity = 128;    // as much as CHid offers
constexpr uint32_t kSafetyTimeoutMs = 10000;  // only reached when the code under test is broken

Bytes Prefixed(uint8_t id, const Bytes& rest) {
    // Sized up front: growing a one-byte vector by insert trips a false -Warray-bounds in GCC 12
    // at -O2.
    Bytes bytes(1 + rest.size());
    bytes[0] = id;
    std::copy(rest.begin(), rest.end(), bytes.begin() + 1);
    return bytes;
}

struct SocketPair {
    CUniqueFd ours;  // handed to the channel under test
    CUniqueFd peer;  // plays the device
};

SocketPair MakeSocketPair() {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed";
    }
    return {CUniqueFd(fds[0]), CUniqueFd(fds[1])};
}

void Send(int fd, const Bytes& report) {
    ASSERT_EQ(::write(fd, report.data(), report.size()), static_cast<ssize_t>(report.size()));
}

// True once thread `tid` of this process sits in ppoll(), false when `done` is set first or the
// bound passes. Watching the thread's system call makes "the read is already waiting" a fact
// rather than a hope that some sleep was long enough.
bool WaitUntilInPoll(pid_t tid, const std::atomic<bool>& done) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto bound = Clock::now() + std::chrono::milliseconds(kSafetyTimeoutMs);
    while (Clock::now() < bound) {
        if (done.load()) {
            return false;
        }
        long number = -1;
        std::ifstream(path) >> number;  // "running" when not in a system call: stays -1
        if (number == SYS_ppoll) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// A ReadReport running on a thread of its own.
class BackgroundRead {
public:
    BackgroundRead(IHidReadChannel& channel, size_t requestLength)
        : m_Thread([this, &channel, requestLength] {
              m_Tid = ::gettid();
              m_Result =
                  channel.ReadReport(m_Buffer.bytes, kCapacity, requestLength, kSafetyTimeoutMs);
              m_Done = true;
          }) {}
    ~BackgroundRead() { Join(); }

    bool WaitUntilWaiting() {
        const auto bound = Clock::now() + std::chrono::milliseconds(kSafetyTimeoutMs);
        while (m_Tid.load() == 0 && Clock::now() < bound) {
            std::this_thread::yield();
        }
        return m_Tid.load() != 0 && WaitUntilInPoll(m_Tid.load(), m_Done);
    }
    void Join() {
        if (m_Thread.joinable()) {
            m_Thread.join();
        }
    }
    std::thread::native_handle_type Handle() { return m_Thread.native_handle(); }
    // Valid after Join().
    const HidReadResult& Result() const { return m_Result; }
    const ReadBuffer& Buffer() const { return m_Buffer; }

private:
    std::atomic<pid_t> m_Tid{0};
    std::atomic<bool> m_Done{false};
    HidReadResult m_Result;
    ReadBuffer m_Buffer;
    std::thread m_Thread;  // last: starts once everything it touches exists
};

// --- Normalisation: every report comes out as ID byte, then payload -------------------------

struct NormaliseCase {
    const char* name;
    bool numbered;
    Bytes sent;
    size_t capacity;
    size_t requestLength;
    Bytes stored;
};

void PrintTo(const NormaliseCase& c, std::ostream* os) {
    *os << c.name;
}

class LinuxHidrawReadNormalise : public testing::TestWithParam<NormaliseCase> {};

TEST_P(LinuxHidrawReadNormalise, StoresIdThenPayloadAndConsumesOneReport) {
    const NormaliseCase& c = GetParam();
    SocketPair sockets = MakeSocketPair();
    CHidrawReadChannel channel(std::move(sockets.ours), c.numbered);
    Send(sockets.peer.Get(), c.sent);
    // A second report behind the first shows that exactly one was taken and that the part of
    // the first one that did not fit is gone rather than read next.
    const Bytes marker = c.numbered ? Bytes{0x81, 0xA5, 0xA5} : Bytes{0xA5, 0xA5};
    Send(sockets.peer.Get(), marker);

    ReadBuffer buffer;
    const HidReadResult first =
        channel.ReadReport(buffer.bytes, c.capacity, c.requestLength, kSafetyTimeoutMs);
    ASSERT_EQ(first.status, HidReadStatus::Report);
    ASSERT_EQ(first.length, c.stored.size());
    EXPECT_EQ(buffer.Stored(first.length), c.stored);
    EXPECT_TRUE(buffer.UntouchedFrom(first.length)) << "bytes written past the stored length";

    ReadBuffer next;
    const HidReadResult second = channel.ReadReport(next.bytes, kCapacity, 65, kSafetyTimeoutMs);
    ASSERT_EQ(second.status, HidReadStatus::Report);
    EXPECT_EQ(next.Stored(second.length), c.numbered ? marker : Prefixed(0x00, marker));
}

const NormaliseCase kNormaliseCases[] = {
    {"Unnumbered64BecomesZeroPlus64", false, Pattern(64, 1), kCapacity, 65,
     Prefixed(0x00, Pattern(64, 1))},
    {"Numbered81Plus63StaysAsSent", true, Prefixed(0x81, Pattern(63, 1)), kCapacity, 64,
     Prefixed(0x81, Pattern(63, 1))},
    {"NumberedCutToRequest", true, Prefixed(0x81, Pattern(64, 1)), kCapacity, 64,
     Prefixed(0x81, Pattern(63, 1))},
    {"UnnumberedCutToRequest", false, Pattern(64, 1), kCapacity, 10, Prefixed(0x00, Pattern(9, 1))},
    {"NumberedCutToCapacity", true, Prefixed(0x81, Pattern(63, 1)), 5, 64,
     Prefixed(0x81, Pattern(4, 1))},
    {"UnnumberedCutToCapacity", false, Pattern(64, 1), 8, 65, Prefixed(0x00, Pattern(7, 1))},
    {"UnnumberedShortReport", false, Pattern(3, 1), kCapacity, 65, Prefixed(0x00, Pattern(3, 1))},
    {"UnnumberedRoomForIdOnly", false, Pattern(64, 1), kCapacity, 1, Bytes{0x00}},
    {"NumberedNothingAskedFor", true, Prefixed(0x81, Pattern(63, 1)), kCapacity, 0, Bytes{}},
    {"UnnumberedNothingAskedFor", false, Pattern(64, 1), kCapacity, 0, Bytes{}},
    {"UnnumberedNoCapacity", false, Pattern(64, 1), 0, 65, Bytes{}},
};

INSTANTIATE_TEST_SUITE_P(Reports, LinuxHidrawReadNormalise, testing::ValuesIn(kNormaliseCases),
                         [](const testing::TestParamInfo<NormaliseCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Bounds, removal and concurrency, for both kinds of device ------------------------------

class LinuxHidrawReadChannel : public testing::TestWithParam<bool> {
protected:
    LinuxHidrawReadChannel()
        : m_Sockets(MakeSocketPair()), m_Channel(std::move(m_Sockets.ours), GetParam()) {}

    int Peer() const { return m_Sockets.peer.Get(); }
    void ClosePeer() { m_Sockets.peer.Reset(); }
    // What the channel hands out for a payload the device sent, by kind of device.
    Bytes Report(const Bytes& payload) const {
        return GetParam() ? Prefixed(0x81, payload) : payload;
    }
    Bytes Stored(const Bytes& payload) const { return Prefixed(GetParam() ? 0x81 : 0x00, payload); }

    SocketPair m_Sockets;
    CHidrawReadChannel m_Channel;
};

TEST_P(LinuxHidrawReadChannel, TimeoutWaitsOutTheBoundAndLeavesTheBufferAlone) {
    ReadBuffer buffer;
    const auto start = Clock::now();
    const HidReadResult result = m_Channel.ReadReport(buffer.bytes, kCapacity, 65, 50);
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(result.status, HidReadStatus::Timeout);
    EXPECT_EQ(result.length, 0u);
    EXPECT_GE(elapsed, 50ms) << "returned before the bound";
    EXPECT_LT(elapsed, 5s);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

TEST_P(LinuxHidrawReadChannel, ZeroTimeoutLooksOnce) {
    ReadBuffer buffer;
    const auto start = Clock::now();
    EXPECT_EQ(m_Channel.ReadReport(buffer.bytes, kCapacity, 65, 0).status, HidReadStatus::Timeout);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(buffer.UntouchedFrom(0));

    Send(Peer(), Report(Pattern(4, 1)));
    const HidReadResult result = m_Channel.ReadReport(buffer.bytes, kCapacity, 65, 0);
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Stored(Pattern(4, 1)));
}

TEST_P(LinuxHidrawReadChannel, PeerClosedIsGoneNeverAReport) {
    ClosePeer();
    ReadBuffer buffer;
    for (int attempt = 0; attempt < 2; ++attempt) {  // stays gone
        const HidReadResult result =
            m_Channel.ReadReport(buffer.bytes, kCapacity, 65, kSafetyTimeoutMs);
        EXPECT_EQ(result.status, HidReadStatus::Gone);
        EXPECT_EQ(result.length, 0u);
    }
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

TEST_P(LinuxHidrawReadChannel, ReportsSentBeforeRemovalComeFirst) {
    Send(Peer(), Report(Pattern(8, 1)));
    Send(Peer(), Report(Pattern(8, 9)));
    ClosePeer();

    ReadBuffer buffer;
    HidReadResult result = m_Channel.ReadReport(buffer.bytes, kCapacity, 65, kSafetyTimeoutMs);
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Stored(Pattern(8, 1)));
    result = m_Channel.ReadReport(buffer.bytes, kCapacity, 65, kSafetyTimeoutMs);
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Stored(Pattern(8, 9)));
    EXPECT_EQ(m_Channel.ReadReport(buffer.bytes, kCapacity, 65, kSafetyTimeoutMs).status,
              HidReadStatus::Gone);
}

TEST_P(LinuxHidrawReadChannel, ReportSentWhileAReadWaitsIsReceived) {
    BackgroundRead read(m_Channel, 65);
    ASSERT_TRUE(read.WaitUntilWaiting());
    Send(Peer(), Report(Pattern(64, 1)));
    read.Join();

    ASSERT_EQ(read.Result().status, HidReadStatus::Report);
    EXPECT_EQ(read.Buffer().Stored(read.Result().length), Stored(Pattern(64, 1)));
}

TEST_P(LinuxHidrawReadChannel, RemovalWhileAReadWaitsEndsIt) {
    BackgroundRead read(m_Channel, 65);
    ASSERT_TRUE(read.WaitUntilWaiting());
    ClosePeer();
    read.Join();

    EXPECT_EQ(read.Result().status, HidReadStatus::Gone);
    EXPECT_TRUE(read.Buffer().UntouchedFrom(0));
}

TEST_P(LinuxHidrawReadChannel, IsGoneLooksWithoutTakingAReport) {
    Send(Peer(), Report(Pattern(4, 1)));
    EXPECT_FALSE(m_Channel.IsGone());
    ClosePeer();
    EXPECT_TRUE(m_Channel.IsGone());
    // The report that came before the removal is still there to be read.
    ReadBuffer buffer;
    const HidReadResult result = m_Channel.ReadReport(buffer.bytes, kCapacity, 65, 0);
    ASSERT_EQ(result.status, HidReadStatus::Report);
    EXPECT_EQ(buffer.Stored(result.length), Stored(Pattern(4, 1)));
}

std::atomic<int> g_InterruptsSeen{0};
void CountInterrupt(int) {
    g_InterruptsSeen.fetch_add(1);
}

// Installs CountInterrupt for SIGUSR1 without SA_RESTART, so a signal ends a waiting ppoll()
// with EINTR, as a debugger or a profiler's signal does.
class ScopedInterruptHandler {
public:
    ScopedInterruptHandler() {
        g_InterruptsSeen = 0;
        struct sigaction action {};
        action.sa_handler = CountInterrupt;
        sigemptyset(&action.sa_mask);
        m_Installed = ::sigaction(SIGUSR1, &action, &m_Previous) == 0;
    }
    ~ScopedInterruptHandler() {
        if (m_Installed) {
            ::sigaction(SIGUSR1, &m_Previous, nullptr);
        }
    }
    ScopedInterruptHandler(const ScopedInterruptHandler&) = delete;
    ScopedInterruptHandler& operator=(const ScopedInterruptHandler&) = delete;
    bool Installed() const { return m_Installed; }

private:
    struct sigaction m_Previous {};
    bool m_Installed = false;
};

TEST_P(LinuxHidrawReadChannel, InterruptedWaitGoesOnWaiting) {
    ScopedInterruptHandler handler;
    ASSERT_TRUE(handler.Installed());
    BackgroundRead read(m_Channel, 65);
    ASSERT_TRUE(read.WaitUntilWaiting());

    ASSERT_EQ(::pthread_kill(read.Handle(), SIGUSR1), 0);
    const auto bound = Clock::now() + 10s;
    while (g_InterruptsSeen.load() == 0 && Clock::now() < bound) {
        std::this_thread::yield();
    }
    ASSERT_EQ(g_InterruptsSeen.load(), 1);
    // Waiting again rather than returning with a failure or an early timeout.
    EXPECT_TRUE(read.WaitUntilWaiting());
    Send(Peer(), Report(Pattern(2, 1)));
    read.Join();

    ASSERT_EQ(read.Result().status, HidReadStatus::Report);
    EXPECT_EQ(read.Buffer().Stored(read.Result().length), Stored(Pattern(2, 1)));
}

INSTANTIATE_TEST_SUITE_P(Devices, LinuxHidrawReadChannel, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Numbered" : "Unnumbered");
                         });

// --- Write channel ---------------------------------------------------------------------------

// Blocks SIGPIPE in this thread for its lifetime and swallows one that a write raised, so a
// write to a closed socket fails with EPIPE instead of ending the test program. Thread-local on
// purpose: SIG_IGN would change the disposition for every test in the process.
class ScopedSigpipeBlock {
public:
    ScopedSigpipeBlock() {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous);
    }
    ~ScopedSigpipeBlock() {
        const timespec noWait{};
        while (::sigtimedwait(&m_Pipe, nullptr, &noWait) == SIGPIPE) {
        }
        ::pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
    }
    ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
    ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;

private:
    sigset_t m_Pipe{};
    sigset_t m_Previous{};
};

TEST(LinuxHidrawWriteChannel, SendsTheWholeReportAsOneReport) {
    SocketPair sockets = MakeSocketPair();
    CHidrawWriteChannel channel(std::move(sockets.ours));
    const Bytes numbered = Prefixed(0x81, Pattern(63, 1));
    const Bytes unnumbered = Prefixed(0x00, Pattern(64, 1));  // hidraw drops the 0 itself

    for (const Bytes& report : {numbered, unnumbered}) {
        ASSERT_TRUE(channel.WriteReport(report.data(), report.size()));
        Bytes received(256);
        const ssize_t got = ::recv(sockets.peer.Get(), received.data(), received.size(), 0);
        ASSERT_GE(got, 0);
        received.resize(static_cast<size_t>(got));
        EXPECT_EQ(received, report);
    }
}

TEST(LinuxHidrawWriteChannel, WriteToARemovedPeerFails) {
    SocketPair sockets = MakeSocketPair();
    CHidrawWriteChannel channel(std::move(sockets.ours));
    sockets.peer.Reset();

    ScopedSigpipeBlock noSigpipe;
    const Bytes report = Prefixed(0x00, Pattern(64, 1));
    EXPECT_FALSE(channel.WriteReport(report.data(), report.size()));
}

// Two descriptors of one file stand in for two programs opening one hidraw node: flock locks
// belong to the file, not to the descriptor.
TEST(LinuxHidrawWriteChannel, ExclusiveLockKeepsOutEveryOtherDescriptorOfTheNode) {
    char path[] = "/tmp/tolvex-lock-XXXXXX";
    CUniqueFd created(::mkstemp(path));
    ASSERT_TRUE(created.Valid());
    auto fd = [&] { return CUniqueFd(::open(path, O_WRONLY | O_CLOEXEC)); };
    auto open = [&] { return CHidrawWriteChannel(fd()); };
    {
        CHidrawWriteChannel first = open();
        CHidrawWriteChannel second = open();
        EXPECT_EQ(first.TryLockExclusive(), HidError::None);
        EXPECT_EQ(first.TryLockExclusive(), HidError::None) << "taking it again is no conflict";
        EXPECT_EQ(second.TryLockExclusive(), HidError::InUse);
        first.UnlockExclusive();
        EXPECT_EQ(second.TryLockExclusive(), HidError::None);
    }
    {
        // A holder that goes away without unlocking releases the lock with its descriptor.
        auto holder = std::make_unique<CHidrawWriteChannel>(fd());
        CHidrawWriteChannel other = open();
        ASSERT_EQ(holder->TryLockExclusive(), HidError::None);
        EXPECT_EQ(other.TryLockExclusive(), HidError::InUse);
        holder.reset();
        EXPECT_EQ(other.TryLockExclusive(), HidError::None);
    }
    ::unlink(path);
}

}  // namespace
