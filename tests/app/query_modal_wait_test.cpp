// The queries that talk to the controller on their own thread while the UI thread waits in the
// view's modal loop: the UI thread is free meanwhile, the handlers it may be asked to run then
// leave the device alone, and a stop ends the query at its next wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/update_dlg.h"
#include "sim/sim_block_model.h"
#include "sim/sim_framed_model.h"
#include "sim/sim_hid_platform.h"
#include "support/recording_view.h"

namespace {

// Long enough that only a stop can end a query within a test: a query that ignored the stop
// would show in the log, not in a time.
constexpr uint32_t kLongQueryMs = 60000;

class QueryModalWaitTest : public testing::Test {
protected:
    UpdateTimings LongQuery() {
        UpdateTimings timings;
        timings.versionQueryLimitMs = kLongQueryMs;
        timings.pause = [](uint32_t) {};
        return timings;
    }

    void PlugFramed(int row, bool silent) {
        SimFramedSettings settings;
        settings.silent = silent;
        framed->SetSettings(settings);
        platform->Controller(row).SetModel(framed);
        platform->Plug(row);
        dlg = std::make_unique<CUpdateDlg>(platform, view, LongQuery());
    }

    bool Logged(const std::string& line) const {
        const std::vector<std::string> log = view.EventsOf("L");
        return std::find(log.begin(), log.end(), "L\t" + line) != log.end();
    }

    // View events other than log lines.
    std::vector<std::string> Shown() const {
        std::vector<std::string> shown = view.Events();
        std::erase_if(shown, [](const std::string& e) { return e.rfind("L\t", 0) == 0; });
        return shown;
    }

    std::shared_ptr<CSimHidPlatform> platform = std::make_shared<CSimHidPlatform>();
    std::shared_ptr<CSimFramedModel> framed = std::make_shared<CSimFramedModel>();
    RecordingView view;
    std::unique_ptr<CUpdateDlg> dlg;
};

// A silent controller at start-up: the task runs on the waiting thread while the query is still
// out, and its stop ends the query there and then (the query would otherwise last a minute).
TEST_F(QueryModalWaitTest, StartUpQueryLeavesTheUiThreadFreeAndEndsOnAStop) {
    struct Case {
        const char* name;
        int row;
        const char* stopLine;
    };
    const Case cases[] = {
        {"Framed", 1, "QueryDeviceVersion: stopped\n"},
        {"Block", 3, "QueryBlockDeviceInfo: record 0 not read: stopped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform = std::make_shared<CSimHidPlatform>();
        view.ClearEvents();
        std::shared_ptr<CSimBlockModel> block;
        if (c.row == 3) {
            SimBlockSettings settings;
            settings.records[0].silent = true;
            block = CSimBlockModel::Attach(platform->Controller(3), settings);
            platform->Plug(3);
            dlg = std::make_unique<CUpdateDlg>(platform, view, LongQuery());
        } else {
            PlugFramed(c.row, true);
        }
        bool ranDuringQuery = false;
        view.RunDuringModalWait([&] {
            ranDuringQuery = dlg->QueryRunning();
            dlg->StopQuery();
        });

        dlg->OnInitDialog();

        EXPECT_TRUE(ranDuringQuery);
        EXPECT_FALSE(dlg->QueryRunning());
        EXPECT_TRUE(Logged(c.stopLine));
        // What start-up shows after the query still comes after it, as before.
        const std::vector<std::string> shown = Shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().rfind("caption\t", 0), 0u) << shown.back();
        dlg.reset();
    }
}

// Handlers that the modal loop may deliver while a query owns the link: none of them may touch
// the device or the window, since the query's thread reads and writes the same channel.
struct HandlerCase {
    const char* name;
    int row;
    std::function<void(CUpdateDlg&)> handler;
};

void PrintTo(const HandlerCase& c, std::ostream* os) {
    *os << c.name;
}

class HandlerDuringQueryTest : public QueryModalWaitTest,
                               public testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerDuringQueryTest, LeavesTheDeviceToTheQuery) {
    const HandlerCase& c = GetParam();
    // Start-up against a controller that answers; the arrival's query meets a silent one.
    PlugFramed(c.row, false);
    dlg->OnInitDialog();
    SimFramedSettings silent;
    silent.silent = true;
    framed->SetSettings(silent);
    view.ClearEvents();

    SimFramedState before;
    SimFramedState after;
    std::vector<std::string> shownByHandler;
    bool ranDuringQuery = false;
    view.RunDuringModalWait([&] {
        ranDuringQuery = dlg->QueryRunning();
        before = framed->State();
        const std::vector<std::string> shownBefore = Shown();
        c.handler(*dlg);
        shownByHandler = Shown();
        shownByHandler.erase(
            shownByHandler.begin(),
            shownByHandler.begin() + static_cast<std::ptrdiff_t>(shownBefore.size()));
        after = framed->State();
        dlg->StopQuery();
    });
    dlg->OnDeviceChange(DBT_DEVICEARRIVAL, 0);

    ASSERT_TRUE(ranDuringQuery);
    EXPECT_TRUE(shownByHandler.empty()) << shownByHandler.front();
    EXPECT_EQ(after.updateStarts, before.updateStarts) << "no worker beside the query";
    EXPECT_EQ(after.versionQueries, before.versionQueries) << "no second query";
    EXPECT_EQ(after.type80Frames, before.type80Frames) << "no type-80 frame into the query";
    EXPECT_FALSE(dlg->WorkerRunning());
    EXPECT_FALSE(dlg->WorkerJoinable());
    EXPECT_TRUE(Logged("QueryDeviceVersion: stopped\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerDuringQueryTest,
    testing::Values(
        // Would start a worker that reads the query's replies as its own.
        HandlerCase{"Click", 1, [](CUpdateDlg& dlg) { dlg.OnBnClickedUsbUpdate(); }},
        // Would search (re-pointing the link under the query) and query a second time.
        HandlerCase{"Arrival", 1,
                    [](CUpdateDlg& dlg) { dlg.OnDeviceChange(DBT_DEVICEARRIVAL, 0); }},
        HandlerCase{"NodesChanged", 1,
                    [](CUpdateDlg& dlg) { dlg.OnDeviceChange(DBT_DEVNODES_CHANGED, 0); }},
        // A row-2 controller gets a version query on arrival; timer 1 would open the link anew
        // under it and send the type-80 frame.
        HandlerCase{"Type80Tick", 2, [](CUpdateDlg& dlg) { dlg.OnTimer(TIMER_TYPE80); }},
        HandlerCase{"SecondQuery", 1, [](CUpdateDlg& dlg) { dlg.QueryDeviceVersion(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Removed during the query, the controller ends it as it ends any wait; no stop is needed.
TEST_F(QueryModalWaitTest, RemovalEndsTheQuery) {
    PlugFramed(1, true);
    view.RunDuringModalWait([&] {
        // Once the request is out: a controller gone before it leaves nothing to wait for.
        for (int i = 0; i < 10000 && framed->State().versionQueries == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        platform->Unplug(1);
    });
    dlg->OnInitDialog();
    EXPECT_TRUE(Logged("QueryDeviceVersion: controller removed\n"));
    EXPECT_FALSE(dlg->Identity().versionKnown.load());
}

}  // namespace
