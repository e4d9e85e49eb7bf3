/*
 * Keeps a bounded, timestamped history of reports in both directions, with one mutex over the
 * deque and the totals. Record appends, raises the total of its direction and signals the
 * condition variable WaitForCount sleeps on. Count and WaitForCount go by the totals, while
 * Snapshot and Reports copy what the deque still holds.
 */
#include "sim/sim_report_log.h"

#include <utility>

void CSimReportLog::Record(SimDirection direction, std::vector<uint8_t> bytes) {
    Record(direction, std::move(bytes), std::chrono::steady_clock::now());
}

void CSimReportLog::Record(SimDirection direction, std::vector<uint8_t> bytes,
                           std::chrono::steady_clock::time_point time) {
    {
        std::lock_guard lock(m_Lock);
        // Dropping before appending caps the deque: with 1024 kept, the next record pushes out the
        // oldest, but no total goes down.
        if (m_Records.size() == SIM_REPORT_LOG_KEEP) {
            m_Records.pop_front();
        }
        m_Records.push_back({direction, std::move(bytes), time});
        ++(direction == SimDirection::Out ? m_OutCount : m_InCount);
    }
    // Waiters may want different directions and counts, so all wake and recheck.
    m_Recorded.notify_all();
}

std::vector<SimReportRecord> CSimReportLog::Snapshot() const {
    std::lock_guard lock(m_Lock);
    return {m_Records.begin(), m_Records.end()};
}

std::vector<std::vector<uint8_t>> CSimReportLog::Reports(SimDirection direction) const {
    std::lock_guard lock(m_Lock);
    std::vector<std::vector<uint8_t>> reports;
    for (const SimReportRecord& record : m_Records) {
        if (record.direction == direction) {
            reports.push_back(record.bytes);
        }
    }
    return reports;
}

void CSimReportLog::Clear() {
    std::lock_guard lock(m_Lock);
    m_Records.clear();
    m_OutCount = 0;
    m_InCount = 0;
}

size_t CSimReportLog::Count(SimDirection direction) const {
    std::lock_guard lock(m_Lock);
    return CountLocked(direction);
}

bool CSimReportLog::WaitForCount(SimDirection direction, size_t count, uint32_t timeoutMs) const {
    std::unique_lock lock(m_Lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The predicate is tested before sleeping, so a count already reached returns true at once.
    return m_Recorded.wait_until(lock, deadline, [&] { return CountLocked(direction) >= count; });
}

size_t CSimReportLog::CountLocked(SimDirection direction) const {
    return direction == SimDirection::Out ? m_OutCount : m_InCount;
}
