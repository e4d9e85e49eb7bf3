// The window of the command line: an IUpdateView that prints message boxes with their caption,
// answers the file dialog with the image named on the command line, asks for the confirmation at
// a y/N prompt, and shows progress as a bar on a terminal or as "progress N" lines otherwise
// (every 10 %, never 0). A wait for the controller of more than two seconds is said: on a
// terminal counted beside the bar, otherwise in one line (cli/controller_wait.h).
// Every call is also written to the transcript.
//
// Threads: every call runs on the event loop's thread; a call from the update worker is sent
// there and returns when it has run, as a window message sent to the dialog would.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "cli/controller_wait.h"
#include "session/update_view.h"

class CEventLoop;
class CTranscript;

enum class ConfirmMode {
    Ask,     // prompt and read the answer from promptFd
    Yes,     // --yes: OK at once
    Cancel,  // nobody to ask (no terminal, no --yes)
};

// Without a terminal, progress is printed at these steps of the percentage only (10, 20, ... 100).
inline constexpr uint32_t kProgressLineStep = 10;

struct ConsoleViewOptions {
    std::FILE* out = stdout;  // message boxes, the prompt, progress
    // A terminal: a redrawn bar and a counted wait, rather than "progress N" lines and one line
    // for a wait.
    bool progressBar = false;
    ConfirmMode confirm = ConfirmMode::Cancel;
    int promptFd = 0;
    std::optional<std::string> fileChoice;  // what the file dialog answers; nothing: cancelled
    std::string appName = "tolvex-cli";     // the title of a box without a caption of its own
    // Several controllers updated at once: the view hands every line it would print to laneLine
    // and every progress position to laneProgress (0 is a reset), and prints nothing itself; the
    // output the controllers share (cli/lane_output.h) puts them on the screen. The confirmation
    // was asked once for all of them: a lane's is answered as `confirm` says, without a word.
    std::function<void(const std::string& line)> laneLine;
    std::function<void(uint32_t position)> laneProgress;
    // A lane on a terminal: the counted wait goes beside the lane's bar ("" takes it off). Without
    // it a lane's wait is one line through laneLine.
    std::function<void(const std::string& text)> laneWait;
    // Milliseconds of a steady clock, for how long the controller has been waited for; empty: the
    // system's. Tests give their own.
    std::function<int64_t()> clockMs;
};

class CConsoleView : public IUpdateView {
public:
    // The loop and the transcript (which may be null) must outlive the view.
    CConsoleView(CEventLoop& loop, CTranscript* transcript, ConsoleViewOptions options);
    CConsoleView(const CConsoleView&) = delete;
    CConsoleView& operator=(const CConsoleView&) = delete;

    void SetCaption(const std::string& text) override;
    std::string Caption() const override;
    void EnableUpdateButton(bool enabled) override;
    void SetUpdateButtonText(const std::string& text) override;
    void SetProgressRange(uint32_t low, uint32_t high) override;
    void SetProgress(uint32_t position) override;
    void SetDoneNoticeText(const std::string& text) override;
    void ShowDoneNotice(bool shown) override;
    void SetHintText(const std::string& text) override;
    MessageBoxAnswer MessageBox(const std::string& text, const std::string& caption,
                                MessageBoxButtons buttons) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& initialFolder) override;
    void StartTimer(uintptr_t id, uint32_t periodMs) override;
    void KillTimer(uintptr_t id) override;
    // A nested run of the loop, as a prompt waits. Meanwhile a wait for the controller is shown
    // once it lasts (the exchange that `done` waits for talks to it); when the outermost such run
    // ends, the exchange is over and so is any wait.
    void RunModalUntil(const std::function<bool()>& done) override;

    // What the device link is to tell of every report it moves: the transcript (which may be
    // null) behind the view's look at how long the controller keeps it waiting.
    IHidTraceSink* TraceSink() { return &m_ControllerWait; }
    // Looks at the wait for the controller and shows or takes off what it says; the milliseconds
    // until it should look again. The loop's timer calls it while an exchange runs. Loop thread.
    uint32_t ShowControllerWait();
    // Asked when the confirmation is printed: a line to print below it, or "" for none.
    void SetConfirmationNote(std::function<std::string()> note) { m_ConfirmationNote = std::move(note); }

    // What the session needs to know afterwards. Loop thread only.
    bool ButtonEnabled() const { return m_ButtonEnabled; }
    uint32_t Progress() const { return m_Progress; }
    bool SuccessShown() const { return m_SuccessShown; }
    bool CancelAnswered() const { return m_CancelAnswered; }

    // Where timer ticks go (the dialog's OnTimer); set before the first timer starts.
    void SetTimerTarget(std::function<void(uintptr_t)> onTimer) { m_OnTimer = std::move(onTimer); }
    // Ctrl-C: a prompt that is open or still to come is answered Cancel.
    void Interrupt() { m_Interrupted = true; }
    // The confirmation was answered OK: from here on the image may be going out.
    bool Confirmed() const { return m_Confirmed; }
    // Called once, on the loop thread, when a write to `out` fails (the reader of a pipe went
    // away, the terminal hung up, the disk is full): nobody sees the update any more.
    void SetOutputLost(std::function<void()> onLost) { m_OnOutputLost = std::move(onLost); }
    // Ends a progress bar line, so that what is printed next starts on a line of its own.
    void EndProgressLine();

private:
    void Record(const std::string& line);
    void PrintBlock(const std::string& caption, const std::string& text);
    MessageBoxAnswer AskConfirmation();
    void Flush();
    // Terminal: the bar (when on screen) and the wait text, in place of what the line showed.
    void DrawStatusLine();
    void WaitTick();

    CEventLoop& m_Loop;
    CTranscript* m_Transcript;
    ConsoleViewOptions m_Options;
    std::function<void(uintptr_t)> m_OnTimer;
    std::function<void()> m_OnOutputLost;
    std::function<std::string()> m_ConfirmationNote;
    CControllerWait m_ControllerWait;

    // Loop thread only.
    std::string m_Caption;
    bool m_ButtonEnabled = true;  // a dialog's button starts enabled
    uint32_t m_Progress = 0;
    uint32_t m_ProgressPrinted = 0;  // the bar starts at 0: the resets before a transfer print nothing
    bool m_BarOnScreen = false;
    bool m_SuccessShown = false;
    bool m_CancelAnswered = false;
    bool m_Interrupted = false;
    bool m_Confirmed = false;
    bool m_OutputLost = false;
    int m_ModalDepth = 0;      // RunModalUntil runs nested this deep
    bool m_Prompting = false;  // the user is asked: the controller is not what is waited for
    std::string m_WaitText;    // the counted wait on screen (terminal), "" for none
    size_t m_LineLength = 0;   // characters of the status line on screen (terminal)
    uint64_t m_WaitAnnounced = 0;  // the wait whose one line was printed (no terminal)
};
