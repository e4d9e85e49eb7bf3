// What a simulated controller saw on the wire: every output report it took and every input
// report a host read from it, in the order they happened.
//
// Tests wait on the log (WaitForCount) instead of sleeping: a worker thread's writes and reads
// land here, and the test thread blocks until the count it expects is reached or a bound passes.
//
// Threads: every method may be called from any thread; the log has its own lock, taken last
// (nothing is called while it is held).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

enum class SimDirection {
    Out,  // host to controller: an output report the controller took
    In,   // controller to host: an input report a read handed over
};

struct SimReportRecord {
    SimDirection direction = SimDirection::Out;
    std::vector<uint8_t> bytes;  // report ID first, as on the wire
    std::chrono::steady_clock::time_point time;
};

class CSimReportLog {
public:
    CSimReportLog() = default;
    CSimReportLog(const CSimReportLog&) = delete;
    CSimReportLog& operator=(const CSimReportLog&) = delete;

    // Appends a record stamped with the current steady_clock time and wakes waiters.
    void Record(SimDirection direction, std::vector<uint8_t> bytes);
    // A copy of every record since the last Clear, oldest first.
    std::vector<SimReportRecord> Snapshot() const;
    // Only the records of one direction, oldest first.
    std::vector<std::vector<uint8_t>> Reports(SimDirection direction) const;
    void Clear();
    size_t Count(SimDirection direction) const;
    // Blocks until at least `count` records of `direction` are in the log (counting from the last
    // Clear) or `timeoutMs` milliseconds have passed; false on timeout.
    bool WaitForCount(SimDirection direction, size_t count, uint32_t timeoutMs) const;

private:
    size_t CountLocked(SimDirection direction) const;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Recorded;
    std::vector<SimReportRecord> m_Records;
};
