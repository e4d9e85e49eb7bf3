/*
 * Turns a step's text into a name and occurrence, decides which faults strike each request, and
 * reshapes the model's answers to match. Take counts a request and folds the faults aimed at it
 * into one action; ApplySimFaultAction then moves the answers collected in a separate reply queue
 * to the real one. The counts and the silence flag last from one Take to the next, so Take has to
 * run once per request, in the order requests arrive.
 */
#include "sim/sim_fault_plan.h"

#include <algorithm>
#include <charconv>

namespace {

// A device sends at most one interrupt report per frame, so a second report follows the first by
// at least a millisecond.
constexpr auto kNextFrame = std::chrono::milliseconds(1);

}  // namespace

// Without a dot, substr takes the whole text and the occurrence stays 1. "block.3" gives "block"
// and 3, while "block.", "block.0", "block.3x" and a number too big for 32 bits all fail. On
// failure, step keeps its old value.
bool ParseSimStep(std::string_view text, std::span<const std::string_view> names, SimStep& step) {
    const size_t dot = text.find('.');
    const std::string_view name = text.substr(0, dot);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        return false;
    }
    uint32_t occurrence = 1;
    if (dot != std::string_view::npos) {
        const std::string_view number = text.substr(dot + 1);
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), occurrence);
        if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
            occurrence == 0) {
            return false;
        }
    }
    step = {std::string(name), occurrence};
    return true;
}

const char* SimFaultKindName(SimFaultKind kind) {
    switch (kind) {
        case SimFaultKind::Late: return "Late";
        case SimFaultKind::Lost: return "Lost";
        case SimFaultKind::Dup: return "Dup";
        case SimFaultKind::Stray: return "Stray";
        case SimFaultKind::Refuse: return "Refuse";
        case SimFaultKind::SilentFrom: return "SilentFrom";
        case SimFaultKind::UnplugAt: return "UnplugAt";
        case SimFaultKind::StallFrom: return "StallFrom";
        case SimFaultKind::Hold: return "Hold";
    }
    return "?";
}

std::string SimStepText(const SimStep& step) {
    return step.occurrence == 1 ? step.name : step.name + "." + std::to_string(step.occurrence);
}

SimFaultAction CSimFaultPlan::Take(std::string_view step) {
    uint32_t count = 0;
    if (!step.empty()) {
        // The map's transparent comparison lets a string_view be looked up directly; a string is
        // built only when a step is first counted.
        auto found = m_Counts.find(step);
        if (found == m_Counts.end()) {
            found = m_Counts.emplace(std::string(step), 0).first;
        }
        // Counted before the faults are matched, so the first request is occurrence 1.
        count = ++found->second;
    }
    SimFaultAction action;
    for (const SimFault& fault : m_Faults) {
        if (step.empty() || fault.step.name != step || fault.step.occurrence != count) {
            continue;
        }
        switch (fault.kind) {
            case SimFaultKind::Late:
                // Several faults may name the same occurrence: delays add up, whereas holds take
                // the longest. Late 5 and Late 10 give 15 ms, Hold 5 and Hold 10 give 10 ms.
                action.lateMs += fault.lateMs;
                break;
            case SimFaultKind::Lost:
                action.lost = true;
                break;
            case SimFaultKind::Dup:
                action.dup = true;
                break;
            case SimFaultKind::Stray:
                action.stray = true;
                break;
            case SimFaultKind::Refuse:
                action.refuse = true;
                break;
            case SimFaultKind::SilentFrom:
                m_Silent = true;
                break;
            case SimFaultKind::UnplugAt:
                action.unplug = true;
                break;
            case SimFaultKind::StallFrom:
                action.stall = true;
                break;
            case SimFaultKind::Hold:
                action.holdMs = std::max(action.holdMs, fault.holdMs);
                break;
        }
    }
    // Read after the loop, so the request that reaches SilentFrom is itself silenced, as is each
    // one after it.
    action.silent = m_Silent;
    return action;
}

// Faults stay in the plan, so one aimed at "block.3" strikes again at the third block after a
// restart. Silence already reached is not lifted.
void CSimFaultPlan::RestartCount(std::string_view step) {
    const auto found = m_Counts.find(step);
    if (found != m_Counts.end()) {
        found->second = 0;
    }
}

void ApplySimFaultAction(const SimFaultAction& action, const SimReplies& made,
                         const std::vector<uint8_t>& stray, SimReplies& out) {
    if (action.unplug || action.stall || action.silent) {
        return;
    }
    if (action.holdMs != 0) {
        out.HoldAfterThisReport(action.holdMs);
    }
    const auto late = std::chrono::milliseconds(action.lateMs);
    // This starting value matters only when made holds no answer; otherwise the loop replaces it.
    auto lastDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(made.ReplyDelayMs()) + late;
    for (const SimReplies::Input& input : made.Queued()) {
        // Updated even for a lost answer, so a stray report still goes out 1 ms after the moment
        // that answer would have left.
        lastDue = input.due + late;
        if (action.lost) {
            continue;
        }
        out.QueueDue(input.bytes, lastDue);
        if (action.dup) {
            out.QueueDue(input.bytes, lastDue + kNextFrame);
        }
    }
    if (action.stray) {
        out.QueueDue(stray, lastDue + kNextFrame);
    }
}
