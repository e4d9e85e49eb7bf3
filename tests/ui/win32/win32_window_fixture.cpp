#include "win32_window_fixture.h"

#include <commctrl.h>

#include "base/windows/utf16.h"

void Win32WindowTest::Start(int row, UpdateTimings timings) {
    PlugRow(row);
    if (!timings.pause) {
        timings.pause = [](uint32_t) {};  // the block protocol's pauses are not these tests'
    }
    window = std::make_unique<CUpdateWindow>(platform, std::move(timings));
    if (!systemMessageBoxes) {
        window->SetMessageBoxHook(
            [this](const std::string& text, const std::string& caption, MessageBoxButtons buttons) {
                // Recorded before an answer is looked for, so an unscripted box still appears in
                // `seen`; `onBox` may itself add the answer taken below.
                const SeenBox box{text, caption, buttons, GetCurrentThreadId() == m_TestThread};
                seen.push_back(box);
                if (onBox) {
                    onBox(box);
                }
                if (answers.empty()) {
                    ADD_FAILURE() << "an unscripted message box: " << text;
                    return MessageBoxAnswer::Cancel;
                }
                const MessageBoxAnswer answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    window->SetFileChoiceHook([this](const std::string&, const std::string&) {
        if (files.empty()) {
            ADD_FAILURE() << "an unscripted file choice";
            return std::optional<std::string>();
        }
        std::optional<std::string> file = files.front();
        files.pop_front();
        return file;
    });
    // The progress bar's positions as the control receives them: the window sets it from the
    // worker through sent calls, so what arrives here is what the user saw.
    ASSERT_TRUE(window->Create());
    SetWindowSubclass(Control(IDC_PROGRESS), &Win32WindowTest::ProgressProc, 1,
                      reinterpret_cast<DWORD_PTR>(this));
}

void Win32WindowTest::TearDown() {
    if (window) {
        // Must come before the reset, since Control looks the bar up through the window's handle.
        RemoveWindowSubclass(Control(IDC_PROGRESS), &Win32WindowTest::ProgressProc, 1);
    }
    window.reset();
    EXPECT_TRUE(answers.empty()) << "a scripted answer was never asked for";
    EXPECT_TRUE(files.empty()) << "a scripted file was never asked for";
}

LRESULT CALLBACK Win32WindowTest::ProgressProc(HWND hWnd, UINT message, WPARAM wParam,
                                               LPARAM lParam, UINT_PTR, DWORD_PTR self) {
    if (message == PBM_SETPOS) {
        reinterpret_cast<Win32WindowTest*>(self)->positions.push_back(static_cast<int>(wParam));
    }
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

std::string Win32WindowTest::Text(HWND control) const {
    // The length excludes the terminator: for "Fw" it is 2, the buffer holds 3, and the count
    // copied trims it back to 2.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return WideToUtf8(text);
}

bool Win32WindowTest::PumpUntil(const std::function<bool()>& done) {
    const ULONGLONG deadline = GetTickCount64() + kHangBoundMs;
    while (!done()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        // Waits at most 10 ms, because `done` may turn true through another thread's work without
        // any message arriving.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A message the dialog has handled must not be dispatched a second time.
            if (!IsDialogMessageW(window->Handle(), &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    return true;
}

bool Win32WindowTest::ClickAndFinish() {
    SendMessageW(Control(IDC_USB_UPDATE), BM_CLICK, 0, 0);
    return PumpUntil(
        [&] { return !window->Dlg().WorkerRunning() && !window->Dlg().WorkerJoinable(); });
}
