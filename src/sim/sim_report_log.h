// What a simulated controller saw on the wire: every output report it took and every input
// report a host read from it, in the order they happened.
//
// Tests wait on the log (WaitForCount) instead of sleeping: a worker thread's writes and reads
// land here, and the test thread blocks until the count it expects is reached or a bound passes.
//
// The log keeps only the most recent SIM_REPORT_LOG_KEEP records, so a simulated update of any
// image size costs the same memory here; the counts go on counting every record made since the
// last Clear, whether it is still kept or not.
//
// Threads: every method may be called from any thread; the log has its own lock, taken last
// (nothing is called while it is held).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Records kept; older ones are dropped, oldest first. A record with its bytes costs about 130
// bytes for a full report; the tests that read the log read a few hundred records at most, and a
// simulated update must fit in a few megabytes whatever the image's size.
inline constexpr size_t SIM_REPORT_LOG_KEEP = 1024;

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
    // The same, stamped with `time`: when the report came in, for one recorded once it was seen
    // to be taken.
    void Record(SimDirection direction, std::vector<uint8_t> bytes,
                std::chrono::steady_clock::time_point time);
    // A copy of the records kept (at most SIM_REPORT_LOG_KEEP since the last Clear), oldest first.
    std::vector<SimReportRecord> Snapshot() const;
    // Only the kept records of one direction, oldest first.
    std::vector<std::vector<uint8_t>> Reports(SimDirection direction) const;
    void Clear();
    // Records of `direction` made since the last Clear, kept or dropped.
    size_t Count(SimDirection direction) const;
    // Blocks until Count(direction) is at least `count` or `timeoutMs` milliseconds have passed;
    // false on timeout.
    bool WaitForCount(SimDirection direction, size_t count, uint32_t timeoutMs) const;

private:
    size_t CountLocked(SimDirection direction) const;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Recorded;
    std::deque<SimReportRecord> m_Records;
    size_t m_OutCount = 0;
    size_t m_InCount = 0;
};
