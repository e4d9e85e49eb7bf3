/*
 * Appends each input in call order without sorting it; a delay is fixed to a due time at the call,
 * not later.
 */
#include "sim/sim_controller_model.h"

#include <utility>

void SimReplies::Queue(std::vector<uint8_t> inputReport, uint32_t delayMs) {
    m_Queued.push_back({std::move(inputReport),
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs)});
}

void SimReplies::QueueDue(std::vector<uint8_t> inputReport,
                          std::chrono::steady_clock::time_point due) {
    m_Queued.push_back({std::move(inputReport), due});
}
