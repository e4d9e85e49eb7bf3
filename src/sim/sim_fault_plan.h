// Faults aimed at chosen requests of a simulated controller: "the answer to the third image-data
// write is lost", "the controller drops off the bus as it takes the commit".
//
// A request is named by its step: the kind of request (a protocol's own list of names, see
// SIM_BLOCK_STEPS and SIM_FRAMED_STEPS) and which occurrence of it, counted from 1 since the
// model was made or its settings were set. Every request of that kind counts, whether it was
// carried out, refused, answered busy or repeated.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_controller_model.h"

// Step names of the block protocol (row 3) and of the framed protocol (rows 1 and 2).
inline constexpr std::string_view SIM_BLOCK_STEPS[] = {"info",       "start",  "block",
                                                       "app-serial", "commit", "finish"};
inline constexpr std::string_view SIM_FRAMED_STEPS[] = {"update-start", "begin", "data",
                                                        "app-serial",   "end",   "version"};

struct SimStep {
    std::string name;         // one of the protocol's step names
    uint32_t occurrence = 1;  // the Nth request of that name, 1-based

    friend bool operator==(const SimStep&, const SimStep&) = default;
};

enum class SimFaultKind {
    Late,        // the answer leaves lateMs later than usual (on top of the reply delay)
    Lost,        // carried out, the answer dropped
    Dup,         // carried out, the answer sent twice, the copy 1 ms after it
    Stray,       // besides the answer, one report that answers nothing, 1 ms after it
    Refuse,      // not carried out, answered as refused (the protocol says how)
    SilentFrom,  // from this request on nothing is carried out or answered
    UnplugAt,    // the controller drops off the bus as it takes the request
    StallFrom,   // the controller takes neither this output report nor any later one (it keeps
                 // the stall until it is pulled out, see SimReplies::StallFromThisReport)
    Hold,        // carried out, then for holdMs the controller takes no output report and sends
                 // nothing; the answer leaves when the hold ends (SimReplies::HoldAfterThisReport)
};

struct SimFault {
    SimFaultKind kind = SimFaultKind::Lost;
    SimStep step;
    uint32_t lateMs = 0;  // Late only, milliseconds
    uint32_t holdMs = 0;  // Hold only, milliseconds

    friend bool operator==(const SimFault&, const SimFault&) = default;
};

// "NAME" or "NAME.N" with NAME one of `names` and N from 1. False for anything else.
bool ParseSimStep(std::string_view text, std::span<const std::string_view> names, SimStep& step);
std::string SimStepText(const SimStep& step);  // "block.3"; "start" for the first
// "Late", "Lost", ... as test names and messages show a kind.
const char* SimFaultKindName(SimFaultKind kind);

// What happens to one request, once every fault aimed at it is taken together.
struct SimFaultAction {
    bool unplug = false;  // drop off the bus: not carried out, not answered
    bool stall = false;   // not taken: the write stalls (SimReplies::StallFromThisReport)
    bool silent = false;  // not carried out, not answered
    bool refuse = false;  // not carried out, answered as refused
    bool lost = false;    // the answer is dropped
    bool dup = false;
    bool stray = false;
    uint32_t lateMs = 0;
    uint32_t holdMs = 0;  // the controller holds this long once the request is carried out

    bool CarriedOut() const { return !unplug && !stall && !silent && !refuse; }
};

// Counts the requests of each step and says which faults hit the one just taken. Not locked:
// the model that owns it calls it under its own lock.
class CSimFaultPlan {
public:
    CSimFaultPlan() = default;
    explicit CSimFaultPlan(std::vector<SimFault> faults) : m_Faults(std::move(faults)) {}

    // Takes the next request of `step` (empty for a request no step names, which counts nothing
    // but is still silenced after a silent-from was reached).
    SimFaultAction Take(std::string_view step);
    // Counts `step` from 1 again, for steps a protocol counts within a transfer.
    void RestartCount(std::string_view step);
    bool SilenceReached() const { return m_Silent; }

private:
    std::vector<SimFault> m_Faults;
    std::map<std::string, uint32_t, std::less<>> m_Counts;
    bool m_Silent = false;
};

// Carries the answers a model made for one request (`made`) over to `out`, as `action` says:
// dropped, later, twice, or with `stray` (a report that answers nothing) 1 ms after the answer,
// or 1 ms after the usual reply time when there was no answer; and asks `out` for the hold.
void ApplySimFaultAction(const SimFaultAction& action, const SimReplies& made,
                         const std::vector<uint8_t>& stray, SimReplies& out);
