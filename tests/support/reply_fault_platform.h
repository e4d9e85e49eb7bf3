// A simulated controller whose every answer passes through a script of wire faults before the
// host reads it: each answer is delivered, lost, doubled, made late, corrupted, preceded by a
// stray report of the script's bytes, the controller is pulled out as it answers, or the user
// stops the update as the answer comes. Writes reach the controller as they are (one chosen write
// can be refused), so what the controller holds is always what the host really sent, and its own
// verdict (CheckImage) stays the truth.
//
// Time is virtual: a read that finds nothing due returns at once, as if its bound had passed, and
// moves the clock on by that bound; a late answer becomes readable once the clock has reached
// it. The dialog's pauses move the same clock (AdvanceMs). Every wait of the host therefore
// counts at least as much time as it would against a real controller, so an answer the host
// would see in time against hardware it sees in time here.
//
// What the script never does, because no host could tell it from the truth: make a report that
// reads as an acknowledgement (block: lead 0, marker 5, status 0; framed: a command-20 frame)
// other than the controller's own, or deliver answers in another order than they were given, or
// make one later than the host's own bound for waiting (kMaxLateMs, below all of those bounds in
// the timings the fuzz target uses).
//
// Threads: the channels may be used from the dialog's thread and its worker; one lock guards the
// script, the clock and the queues.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/hid_platform.h"
#include "sim/sim_hid_platform.h"

// What happens to one answer of the controller, taken from one script byte (modulo the count).
enum class ReplyFate : uint8_t {
    Deliver,
    Lose,
    Double,   // the copy right behind the answer
    Late,     // the next script byte: how many ms late, below kMaxLateMs
    Corrupt,  // the next two script bytes: which byte of the report, and what it is XORed with
    Stray,    // the next script byte: how many script bytes follow as a report of their own
    Unplug,   // the controller drops off the bus instead of answering
    Stop,     // the user stops the update (window closed, Ctrl-C) as the answer comes
    Count,
};

class CReplyScript {
public:
    static constexpr uint32_t kMaxLateMs = 128;

    // row: 1 (framed) or 3 (block), for which reports read as acknowledgements. writeToRefuse:
    // the output report (1-based, counted from the first) the write channel refuses; 0: none.
    CReplyScript(std::span<const uint8_t> script, int row, uint32_t writeToRefuse);

    // What ReplyFate::Stop does; nothing until set.
    void SetStop(std::function<void()> stop) { m_Stop = std::move(stop); }

    // The reports the host is to read in place of the controller's answer, each with its due
    // time; empty when the answer is lost. Sets *unplug for ReplyFate::Unplug.
    struct Timed {
        std::vector<uint8_t> report;
        uint64_t dueMs = 0;
    };
    std::vector<Timed> Apply(std::vector<uint8_t> answer, uint64_t nowMs, bool* unplug);
    bool RefuseNextWrite();

private:
    uint8_t Next();
    // Changes a report that would read as an acknowledgement and is not the controller's own.
    void Defuse(std::vector<uint8_t>& report) const;

    std::vector<uint8_t> m_Script;
    size_t m_Position = 0;
    int m_Row;
    uint32_t m_WriteToRefuse;
    uint32_t m_Writes = 0;
    std::function<void()> m_Stop;
};

class CReplyFaultPlatform : public IHidPlatform {
public:
    CReplyFaultPlatform(std::shared_ptr<CSimHidPlatform> sim, int row, CReplyScript script);

    // The dialog's pauses: they pass on the virtual clock, not on the wall.
    void AdvanceMs(uint32_t milliseconds);

    std::vector<HidInterfaceInfo> EnumerateInterfaces() override;
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override;
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override;
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override;

    // Shared with the channels, which may outlive the platform.
    struct Shared {
        Shared(CReplyScript replies, std::shared_ptr<CSimHidPlatform> platform, int simRow)
            : script(std::move(replies)), sim(std::move(platform)), row(simRow) {}
        std::mutex lock;
        CReplyScript script;
        uint64_t nowMs = 0;
        std::shared_ptr<CSimHidPlatform> sim;
        int row = 0;
    };

private:
    std::shared_ptr<Shared> m_Shared;
};
