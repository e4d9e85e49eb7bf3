// A fresh Win32 window per test over a fresh simulated platform: its controls found by their ids,
// message boxes and the file choice answered through the window's hooks (on the UI thread, where
// the box would have been shown), and waits that run the window's messages (the worker's view
// calls need them) up to a bound that only catches a hang.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/sim_rows.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/update_window.h"

inline constexpr DWORD kHangBoundMs = 20000;

struct SeenBox {
    std::string text;
    std::string caption;
    MessageBoxButtons buttons;
    bool onUiThread;
};

class Win32WindowTest : public testing::Test, protected SimRows {
protected:
    // Plugs the controller of `row` (0: none) with its model, then creates the window, which runs
    // the logic's start-up.
    void Start(int row, UpdateTimings timings = {});
    void TearDown() override;

    HWND Control(int id) const { return GetDlgItem(window->Handle(), id); }
    std::string Text(HWND control) const;
    // Runs the window's messages until `done` holds; false when the bound passed first.
    bool PumpUntil(const std::function<bool()>& done);
    // A click on the update button as the button itself reports it (BM_CLICK), then the window's
    // messages until the worker that it started has ended and been released.
    bool ClickAndFinish();

    LogCapture log;  // the logic's debug log, kept out of the test output
    std::unique_ptr<CUpdateWindow> window;
    // Set before Start: the window shows the system's message boxes instead of asking the hook.
    bool systemMessageBoxes = false;

    // Scripted answers, taken in order; a box or file choice without one fails the test.
    std::deque<MessageBoxAnswer> answers;
    std::deque<std::optional<std::string>> files;
    // Runs as a box is answered, before the answer is given (e.g. to let a held worker go on).
    std::function<void(const SeenBox&)> onBox;
    std::vector<SeenBox> seen;
    // Every position the progress bar was set to (PBM_SETPOS), in order.
    std::vector<int> positions;

private:
    static LRESULT CALLBACK ProgressProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR self);
    DWORD m_TestThread = GetCurrentThreadId();
};
