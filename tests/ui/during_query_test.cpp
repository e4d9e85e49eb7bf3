// The window while the logic's query talks to a silent controller on a thread of its own: the UI
// thread keeps serving its event loop, a click is ignored, a device notification takes effect
// once the query has ended, and a close stops the query and closes the window after it.
#include <QTimer>

#include <functional>
#include <string>

#include "window_fixture.h"

namespace {

const QString kCaption = QStringLiteral("Tolvex Update v2.00");

class DuringQueryTest : public WindowTest {
protected:
    DuringQueryTest() {
        m_Probe.setInterval(1);
        QObject::connect(&m_Probe, &QTimer::timeout, [this] {
            if (window && window->Dlg().QueryRunning() && m_Action && (!m_Ready || m_Ready())) {
                m_Probe.stop();
                const std::function<void()> action = std::move(m_Action);
                m_Action = nullptr;
                action();
                m_Acted = true;
            }
        });
    }

    // Only a stop or a removal ends a query within a test.
    static UpdateTimings LongQuery() {
        UpdateTimings timings;
        timings.versionQueryLimitMs = 60000;
        return timings;
    }

    // `action` runs once on the UI thread, from a timer the window's event loop serves, at the
    // first tick that finds a query running (and `ready`, when given, true): it can only run
    // during the query if the UI thread is free then.
    void DuringQuery(std::function<void()> action, std::function<bool()> ready = nullptr) {
        m_Action = std::move(action);
        m_Ready = std::move(ready);
        m_Probe.start();
    }
    bool Acted() const { return m_Acted; }

    // A silent row-1 controller plugged in after start-up: its arrival's query waits.
    void PlugSilent() {
        framedSettings.silent = true;
        framed = std::make_shared<CSimFramedModel>(framedSettings);
        platform->Controller(1).SetModel(framed);
        platform->Plug(1);
    }

    bool QueryEnded() const { return m_Acted && !window->Dlg().QueryRunning(); }

private:
    QTimer m_Probe;
    std::function<void()> m_Action;
    std::function<bool()> m_Ready;
    bool m_Acted = false;
};

TEST_F(DuringQueryTest, TheEventLoopRunsWhileTheStartUpQueryWaits) {
    framedSettings.silent = true;
    DuringQuery([&] { window->Dlg().StopQuery(); });
    Start(1, LongQuery());
    EXPECT_TRUE(Acted());
    EXPECT_FALSE(window->Dlg().QueryRunning());
    EXPECT_NE(log.Text().find("QueryDeviceVersion: stopped\n"), std::string::npos);
    EXPECT_EQ(Caption(), kCaption) << "start-up goes on after the query as before";
    EXPECT_TRUE(Button()->isEnabled());
}

TEST_F(DuringQueryTest, ClickIsIgnored) {
    Start(0);
    bool workerStarted = true;
    DuringQuery([&] {
        ASSERT_TRUE(Button()->isEnabled()) << "the arrival enabled it before its query";
        Click();
        workerStarted = window->Dlg().WorkerRunning() || window->Dlg().WorkerJoinable();
        window->Dlg().StopQuery();
    });
    PlugSilent();
    ASSERT_TRUE(EventuallyTrue([&] { return QueryEnded(); }));
    EXPECT_FALSE(workerStarted);
    EXPECT_EQ(framed->State().updateStarts, 0u);
    EXPECT_TRUE(answerer.Seen().empty()) << "no file choice, no message";
}

// The removal ends the query by itself; its notification, which came while the query ran, is
// delivered afterwards and disables the button the arrival enabled.
TEST_F(DuringQueryTest, NotificationTakesEffectAfterTheQuery) {
    Start(0);
    // Once the request is out: a controller removed before it took the request leaves nothing to
    // wait for, and the query ends without reading.
    DuringQuery([&] { platform->Unplug(1); }, [&] { return framed && framed->State().versionQueries > 0; });
    PlugSilent();
    ASSERT_TRUE(EventuallyTrue([&] { return QueryEnded() && !Button()->isEnabled(); }));
    EXPECT_NE(log.Text().find("QueryDeviceVersion: controller removed\n"), std::string::npos)
        << log.Text();
    EXPECT_EQ(Caption(), kCaption);
    ASSERT_NE(Notifier(), nullptr);
    EXPECT_TRUE(Notifier()->isEnabled()) << "later notifications are delivered again";
}

// Closed during a query, the window stops it and closes once it has ended: the logic, which the
// query's thread uses, is never destroyed under it.
TEST_F(DuringQueryTest, CloseDuringTheArrivalQueryStopsItAndClosesAfterIt) {
    Start(0);
    bool closedAtOnce = true;
    DuringQuery([&] {
        window->reject();
        closedAtOnce = !window->isVisible();
    });
    PlugSilent();
    ASSERT_TRUE(EventuallyTrue([&] { return QueryEnded() && !window->isVisible(); }));
    EXPECT_FALSE(closedAtOnce) << "the close waits for the query";
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_NE(log.Text().find("QueryDeviceVersion: stopped\n"), std::string::npos);
}

// Before the dialog's own loop runs: the close is taken up by it, so the window does not stay.
TEST_F(DuringQueryTest, CloseDuringTheStartUpQueryClosesTheWindowOnceItRuns) {
    framedSettings.silent = true;
    DuringQuery([&] { window->reject(); });
    Start(1, LongQuery());
    EXPECT_NE(log.Text().find("QueryDeviceVersion: stopped\n"), std::string::npos);
    ASSERT_TRUE(EventuallyTrue([&] { return !window->isVisible(); }));
    EXPECT_EQ(window->result(), QDialog::Rejected);
}

}  // namespace
