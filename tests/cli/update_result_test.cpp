// The exit status of several controllers from their results: which case wins when they differ.
// The statuses of each single case are shown through the program itself (cli_exit_status_test,
// cli_many_update_test); here the mixtures that a run against simulated controllers could only
// bring about by chance of timing.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "cli/exit_status.h"
#include "cli/update_result.h"

namespace {

// A controller's result as its lane leaves it.
struct Lane {
    LaneOutcome outcome;
    bool halfUpdated = false;
    bool interrupted = false;
};

struct MixCase {
    const char* name;
    std::vector<Lane> lanes;
    int status;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class ManyUpdateExitStatusTest : public testing::TestWithParam<MixCase> {};

TEST_P(ManyUpdateExitStatusTest, TheDocumentedCaseWins) {
    const MixCase& c = GetParam();
    std::vector<LaneResult> results;
    for (const Lane& lane : c.lanes) {
        LaneResult result;
        result.outcome = lane.outcome;
        result.mayBeHalfUpdated = lane.halfUpdated;
        result.interrupted = lane.interrupted;
        results.push_back(result);
    }
    std::vector<const LaneResult*> pointers;
    for (const LaneResult& result : results) pointers.push_back(&result);
    EXPECT_EQ(ManyUpdateExitStatus(pointers), c.status);
    if (results.size() == 1) {
        EXPECT_EQ(UpdateExitStatus(results[0]), c.status) << "one controller ends as a single update";
    }
}

constexpr LaneOutcome kUp = LaneOutcome::Upgraded;
constexpr LaneOutcome kFailed = LaneOutcome::Failed;
constexpr LaneOutcome kNotFound = LaneOutcome::NotFound;
constexpr LaneOutcome kNotReady = LaneOutcome::NotReady;
constexpr LaneOutcome kNotUpdated = LaneOutcome::NotUpdated;

const MixCase kMixCases[] = {
    {"EveryOneUpgraded", {{kUp}, {kUp}}, EXIT_STATUS_OK},
    {"NoneAtAll", {}, EXIT_STATUS_NO_DEVICE},
    {"NoneFound", {{kNotFound}, {kNotFound}}, EXIT_STATUS_NO_DEVICE},
    // A Ctrl-C that found nothing to stop (a station between controllers) leaves the rest as is.
    {"NoneFoundAndInterrupted", {{kNotFound, false, true}}, EXIT_STATUS_NO_DEVICE},
    {"OneNotFoundBesideAnUpgrade", {{kUp}, {kNotFound}}, EXIT_STATUS_FAILED},
    {"OneFailedWithNothingSent", {{kUp}, {kFailed}}, EXIT_STATUS_FAILED},
    {"OneHalfUpdated", {{kUp}, {kFailed, true}}, EXIT_STATUS_HALF_UPDATED},
    // 4 before 5: a controller that may be half updated matters more than why it was stopped.
    {"HalfUpdatedAndInterrupted", {{kFailed, true, true}, {kNotReady, false, true}},
     EXIT_STATUS_HALF_UPDATED},
    {"HalfUpdatedBesideAnInterruptedOne", {{kNotUpdated, false, true}, {kFailed, true}},
     EXIT_STATUS_HALF_UPDATED},
    {"InterruptedBeforeAnythingWasSent", {{kNotReady, false, true}, {kNotUpdated, false, true}},
     EXIT_STATUS_INTERRUPTED},
    {"InterruptedBesideAFailure", {{kFailed}, {kNotUpdated, false, true}}, EXIT_STATUS_INTERRUPTED},
    // The signal came once this one had been upgraded; the other failed by itself.
    {"SignalAfterAnUpgrade", {{kUp, false, true}, {kFailed}}, EXIT_STATUS_FAILED},
    {"SignalAfterEveryUpgrade", {{kUp, false, true}}, EXIT_STATUS_OK},
    {"AloneHalfUpdated", {{kFailed, true}}, EXIT_STATUS_HALF_UPDATED},
    {"AloneInterrupted", {{kNotUpdated, false, true}}, EXIT_STATUS_INTERRUPTED},
    {"AloneNotFound", {{kNotFound}}, EXIT_STATUS_NO_DEVICE},
};

INSTANTIATE_TEST_SUITE_P(Cli, ManyUpdateExitStatusTest, testing::ValuesIn(kMixCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
