// The command line's UI thread during the start-up query of a silent controller: it serves its
// loop (the calls other threads send it, as a worker's window calls are sent) while the query
// waits on its own thread. The probe cuts the link afterwards so that the query ends soon.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "cli/dialog_session.h"
#include "cli/link_gate.h"
#include "sim/sim_framed_model.h"
#include "sim/sim_hid_platform.h"

namespace {

TEST(DialogSessionQueryTest, LoopServesSentCallsWhileTheStartUpQueryWaits) {
    auto sim = std::make_shared<CSimHidPlatform>();
    SimFramedSettings settings;
    settings.silent = true;
    sim->Controller(1).SetModel(std::make_shared<CSimFramedModel>(settings));
    sim->Plug(1);
    auto gate = std::make_shared<CLinkGate>(sim);
    std::FILE* out = std::tmpfile();
    ConsoleViewOptions options;
    options.out = out;
    {
        CDialogSession session(gate, nullptr, options);
        std::atomic<bool> servedDuringQuery{false};
        std::thread probe([&] {
            // Bounded: a query that never starts leaves the probe nothing to do.
            for (int i = 0; i < 10000 && !session.Dialog().QueryRunning(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!session.Dialog().QueryRunning()) {
                return;
            }
            // Sent to the loop's thread; it returns once that thread has run it.
            session.View().Caption();
            servedDuringQuery = session.Dialog().QueryRunning();
            gate->Cut();
        });
        EXPECT_TRUE(session.Start());
        probe.join();
        EXPECT_TRUE(servedDuringQuery);
        EXPECT_FALSE(session.Dialog().Identity().versionKnown.load());
        EXPECT_FALSE(session.Dialog().QueryRunning());
    }
    std::fclose(out);
}

}  // namespace
