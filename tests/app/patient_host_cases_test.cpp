// Controllers that a host following the protocols' own rules updates, and that an earlier, more
// impatient host gave up on: each a whole update against the strict simulated controller, which
// must end "Firmware upgraded!" holding the image. None of these cases may be given up on without
// a reason that protects the user; a refusal that means something is really wrong still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "text/texts.h"
#include "app/update_dlg.h"
#include "base/little_endian.h"
#include "block/block_packet.h"
#include "sim/sim_device_setup.h"
#include "support/image_builder.h"
#include "support/recording_view.h"
#include "support/short_timings.h"

namespace {

constexpr uint32_t kBoundMs = 30000;

// One section where microcontroller flash commonly puts an application.
std::vector<uint8_t> Image() {
    TestSection section;
    section.version = 0x0000006E;
    section.address = 0x08004000;
    section.targetArea = 1;
    section.payload = PatternBytes(300, 7);
    return ImageBytes({section});
}

// What one update brought: the requests the controller took (command codes, in order) and the
// pauses the host took, each with the number of output reports taken by then.
struct UpdateRun {
    std::vector<uint16_t> commands;
    std::vector<std::pair<uint32_t, size_t>> pauses;

    size_t Count(uint16_t command) const {
        return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
    }
};

struct PatientCase {
    const char* name;
    std::string device;  // as --device names it
    UpdateTimings timings = ShortTimings();
    // The system's own bound on a write the controller does not take, in ms (0: the kernel's).
    uint32_t systemWriteMs = 0;
    UpdateEnd end = UpdateEnd::Upgraded;
    // What else the case shows, from the run.
    std::function<void(const UpdateRun&)> check;
};

void PrintTo(const PatientCase& c, std::ostream* os) { *os << c.name; }

class PatientHostTest : public testing::TestWithParam<PatientCase> {};

TEST_P(PatientHostTest, UpdatesWhatTheProtocolsUpdate) {
    const PatientCase& c = GetParam();
    std::string error;
    const auto setup = ParseSimDeviceSetup(c.device, &error);
    ASSERT_TRUE(setup) << error;
    SimDevice sim = CreateSimDevice(*setup);
    if (c.systemWriteMs != 0) {
        sim.platform->Controller(3).SetStalledWriteMs(c.systemWriteMs);
    }
    CSimController& controller = sim.platform->Controller(3);

    UpdateRun run;
    std::mutex pausesLock;
    UpdateTimings timings = c.timings;
    timings.pause = [&](uint32_t ms) {
        {
            std::lock_guard lock(pausesLock);
            run.pauses.emplace_back(ms, controller.Log().Count(SimDirection::Out));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    RecordingView view;
    CUpdateDlg dlg(sim.platform, view, timings);
    dlg.OnInitDialog();
    ASSERT_TRUE(view.ButtonEnabled()) << "start-up query";
    const size_t requestsAtStartUp = sim.block->State().requestCount;

    const std::vector<uint8_t> image = Image();
    TempImageFile file(image);
    view.QueueFileChoice(file.Path());
    dlg.OnBnClickedUsbUpdate();
    ASSERT_TRUE(dlg.WaitForWorkerEnd(kBoundMs));
    dlg.JoinWorker();

    const SimBlockState state = sim.block->State();
    ASSERT_LE(state.requestCount - requestsAtStartUp, state.requests.size());
    for (auto it = state.requests.end() - static_cast<long>(state.requestCount - requestsAtStartUp);
         it != state.requests.end(); ++it) {
        run.commands.push_back(it->command);
    }
    EXPECT_EQ(dlg.LastUpdateEnd(), c.end) << UpdateEndName(dlg.LastUpdateEnd());
    const SimImageCheck check = sim.block->CheckImage(image);
    const auto messages = view.EventsOf("message");
    const bool successShown =
        std::find(messages.begin(), messages.end(),
                  "message\t" + LoadText(TXT_CAPTION) + "\t\n " + LoadText(TXT_UPGRADED) +
                      " \n\tok") != messages.end();
    EXPECT_EQ(successShown, check.holds) << check.Describe();
    EXPECT_EQ(successShown, c.end == UpdateEnd::Upgraded);
    if (c.check) {
        c.check(run);
    }
}

UpdateTimings StartPauseOf(uint32_t ms) {
    UpdateTimings timings = ShortTimings();
    timings.blockStartPauseMs = ms;
    return timings;
}

UpdateTimings WithBoundMs(uint32_t writeBoundMs) {
    UpdateTimings timings = ShortTimings();
    timings.writeBoundMs = writeBoundMs;
    return timings;
}

INSTANTIATE_TEST_SUITE_P(
    Controllers, PatientHostTest,
    testing::Values(
        // A start answered with a status that is neither done nor busy is asked again, as after
        // any reply that is no acknowledgement; the third is taken.
        PatientCase{"StartRefusedTwiceThenTaken", "sim:row3,refuse=start,refuse=start.2", ShortTimings(),
                    0, UpdateEnd::Upgraded,
                    [](const UpdateRun& run) { EXPECT_EQ(run.Count(BLOCK_CMD_START), 3u); }},
        // A controller that runs its code from the flash it erases takes no report for longer
        // than the system lets a write wait (scaled: 300 ms for the kernel's 5 s, the host's
        // bound above it): the writes that fail meanwhile are tries without an answer.
        PatientCase{"EraseTakesNoReportLongerThanTheSystemWaits", "sim:row3,hold=start:1000",
                    WithBoundMs(400), 300, UpdateEnd::Upgraded, nullptr},
        // A hold shorter than the system's own bound: the write sent meanwhile simply waits for
        // it, for seconds.
        PatientCase{"EraseTakesNoReportForSeconds", "sim:row3,hold=block.3:3000", ShortTimings(), 0,
                    UpdateEnd::Upgraded, nullptr},
        // Where the system sets no bound of its own on a write (as on Windows; here one far
        // longer than the case), the host's bound is the only one (scaled: 300 ms for 6 s). Each
        // try of a start asked again waits behind the one given up on, within its own bound, so
        // the tries outlast a hold five times that bound.
        PatientCase{"StartHeldWhereTheSystemSetsNoBound", "sim:row3,hold=start:1500",
                    WithBoundMs(300), 60000, UpdateEnd::Upgraded, nullptr},
        // The same for a block: three attempts, each waiting for the write before it, outlast a
        // hold that three attempts of which only the first may wait would not.
        PatientCase{"BlockHeldWhereTheSystemSetsNoBound", "sim:row3,hold=block.3:3500",
                    WithBoundMs(1000), 60000, UpdateEnd::Upgraded, nullptr},
        // Busy means alive and getting ready: sixty busy answers in a row are waited out.
        PatientCase{"StartBusySixtyTimes", "sim:row3,busy=60", ShortTimings(), 0,
                    UpdateEnd::Upgraded,
                    [](const UpdateRun& run) { EXPECT_EQ(run.Count(BLOCK_CMD_START), 61u); }},
        // A refused block is sent again only once its fifty reads have brought no
        // acknowledgement.
        PatientCase{"RefusedBlockSentAgainAfterItsReads", "sim:row3,refuse=block.2", ShortTimings(),
                    0, UpdateEnd::Upgraded,
                    [](const UpdateRun& run) {
                        ASSERT_EQ(run.Count(BLOCK_CMD_WRITE_DATA), 8u) << "seven blocks, one twice";
                        // The refused block is the update's third request (start, block 1,
                        // block 2): count the write pauses taken while it was the last one out.
                        size_t pausesAfterRefusal = 0;
                        for (const auto& [ms, reportsOut] : run.pauses) {
                            pausesAfterRefusal += ms == 1 && reportsOut == 2 + 3 ? 1 : 0;
                        }
                        EXPECT_EQ(pausesAfterRefusal, 50u);
                    }},
        // The second record's request answered later than the host's read (100 + 300 ms against
        // 200): the query asks again and takes the retry's answer, and the late one still owed is
        // taken before the query ends. Left to the update, it would come during the start's pause,
        // before the start's own answer, and be read first: the start would go out twice.
        PatientCase{"InfoReplyOwedAtTheClick", "sim:row3,latency=100,late=info.2:300",
                    StartPauseOf(1000), 0, UpdateEnd::Upgraded,
                    [](const UpdateRun& run) { EXPECT_EQ(run.Count(BLOCK_CMD_START), 1u); }}),
    [](const auto& info) { return std::string(info.param.name); });

// After the last commit every section is in the controller: what is seen before the finish
// decides whether it says so. A removal (the controller restarting, the cable pulled) changes
// nothing; a refusal of a request already counted as done means the controller did not take
// everything, and the update fails.
struct FinishCase {
    const char* name;
    bool removal;  // else a refusal of an image block arrives
    UpdateEnd end;
};

void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

// Acts once the acknowledgement of the last commit has been read, before the finish goes out.
class AfterLastCommit : public IHidTraceSink {
public:
    AfterLastCommit(CSimController& controller, bool removal)
        : m_Controller(controller), m_Removal(removal) {}

    void OnOutputReport(const uint8_t*, size_t) override {}
    void OnReadFailed(uint32_t) override {}
    void OnInputReport(const uint8_t* report, size_t length) override {
        // App_Serial and the commit are the update's two acknowledged word writes.
        if (length < 1 + BLOCK_REPLY_SIZE || LoadLe16(report + 1 + BLOCK_REPLY_ECHO) != BLOCK_CMD_WRITE ||
            LoadLe16(report + 1 + BLOCK_REPLY_STATUS) != BLOCK_STATUS_DONE || ++m_WordAcks != 2) {
            return;
        }
        if (m_Removal) {
            m_Controller.Unplug();
            return;
        }
        std::vector<uint8_t> refusal(1 + BLOCK_REPLY_SIZE, 0);
        refusal[1 + BLOCK_REPLY_MARKER] = BLOCK_MARKER;
        StoreLe16(&refusal[1 + BLOCK_REPLY_STATUS], 1);
        StoreLe16(&refusal[1 + BLOCK_REPLY_ECHO], BLOCK_CMD_WRITE_DATA);
        m_Controller.InjectInput(refusal);
    }

private:
    CSimController& m_Controller;
    const bool m_Removal;
    int m_WordAcks = 0;
};

class EndAfterLastCommitTest : public testing::TestWithParam<FinishCase> {};

TEST_P(EndAfterLastCommitTest, RemovalIsNoFailureARefusalIs) {
    const FinishCase& c = GetParam();
    std::string error;
    SimDevice sim = CreateSimDevice(*ParseSimDeviceSetup("sim:row3", &error));
    RecordingView view;
    CUpdateDlg dlg(sim.platform, view, ShortTimings());
    dlg.OnInitDialog();
    ASSERT_TRUE(view.ButtonEnabled());
    AfterLastCommit sink(sim.platform->Controller(3), c.removal);
    dlg.Hid().SetTraceSink(&sink);

    const std::vector<uint8_t> image = Image();
    TempImageFile file(image);
    view.QueueFileChoice(file.Path());
    dlg.OnBnClickedUsbUpdate();
    ASSERT_TRUE(dlg.WaitForWorkerEnd(kBoundMs));
    dlg.JoinWorker();
    dlg.Hid().SetTraceSink(nullptr);

    EXPECT_EQ(dlg.LastUpdateEnd(), c.end) << UpdateEndName(dlg.LastUpdateEnd());
    EXPECT_TRUE(sim.block->CheckImage(image).holds) << "every section was committed";
    EXPECT_EQ(sim.block->State().requests.back().command, BLOCK_CMD_WRITE)
        << "the finish never went out";
}

INSTANTIATE_TEST_SUITE_P(Events, EndAfterLastCommitTest,
                         testing::Values(FinishCase{"Removal", true, UpdateEnd::Upgraded},
                                         FinishCase{"RefusalOfABlock", false, UpdateEnd::Refused}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
