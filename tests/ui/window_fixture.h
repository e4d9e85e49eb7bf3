// A fresh window per test over a fresh simulated platform, with the helpers the window tests
// share: its controls found by their ids' names, modal dialogs answered by ModalAnswerer, and
// waits that run the event loop (the worker's view calls need it) up to a bound that only
// catches a hang.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "text/texts.h"
#include "modal_answerer.h"
#include "support/pause_gate.h"
#include "support/log_capture.h"
#include "support/sim_rows.h"
#include "ui/qt/display_text.h"
#include "ui/qt/update_window.h"

inline constexpr int kHangBoundMs = 20000;

class WindowTest : public testing::Test, protected SimRows {
protected:
    // Plugs the controller of `row` (0: none) with its model, then builds the window and runs its
    // start-up.
    void Start(int row, UpdateTimings timings = {}) {
        PlugRow(row);
        if (!timings.pause) {
            timings.pause = [](uint32_t) {};  // the block protocol's pauses are not this test's
        }
        window = std::make_unique<CUpdateWindow>(platform, std::move(timings));
        answerer.SetWindow(window.get());
        window->OnInitDialog();
        window->show();
    }

    void TearDown() override {
        window.reset();
        EXPECT_EQ(answerer.Unused(), 0u) << "a scripted answer was never asked for";
    }

    QProgressBar* Progress() const { return window->findChild<QProgressBar*>("IDC_PROGRESS"); }
    QPushButton* Button() const { return window->findChild<QPushButton*>("IDC_USB_UPDATE"); }
    QLabel* Notice() const { return window->findChild<QLabel*>("IDC_DONE_TEXT"); }
    QLabel* Hint() const { return window->findChild<QLabel*>("IDC_HINT"); }
    QString Caption() const { return window->windowTitle(); }
    QSocketNotifier* Notifier() const { return window->findChild<QSocketNotifier*>(); }

    // A click on the update button as the user makes it.
    void Click() { QTest::mouseClick(Button(), Qt::LeftButton); }

    // Runs the event loop until `done` holds; false when the bound passed first.
    static bool EventuallyTrue(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, kHangBoundMs);
    }

    // Clicks and runs the event loop until the worker that the click started has ended.
    bool ClickAndFinish() {
        QSignalSpy finished(window.get(), &CUpdateWindow::WorkerFinished);
        Click();
        return finished.wait(kHangBoundMs);
    }

    // Intervals of the Qt timers the window has running.
    std::vector<int> TimerIntervals() const {
        std::vector<int> intervals;
        for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(window.get())) {
            intervals.push_back(timer.interval);
        }
        return intervals;
    }

    static QString Text(int offset) { return ToDisplayText(LoadText(offset)); }

    LogCapture log;
    ModalAnswerer answerer{nullptr};
    std::unique_ptr<CUpdateWindow> window;
};
