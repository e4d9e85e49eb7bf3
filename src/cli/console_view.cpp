#include "cli/console_view.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <vector>

#include "text/texts.h"
#include "base/format_text.h"
#include "base/thread_timing.h"
#include "cli/event_loop.h"
#include "cli/progress_bar.h"
#include "cli/transcript.h"
#include "cli/transcript_format.h"

namespace {

// Message texts come with the layout of a Windows message box: "\n %s \n", "\r\n" between
// paragraphs. On a terminal the lines are what counts.
std::vector<std::string> TextLines(const std::string& text) {
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        flat += text[i] == '\r' ? '\n' : text[i];
    }
    std::vector<std::string> lines;
    std::istringstream stream(flat);
    for (std::string line; std::getline(stream, line);) {
        const size_t first = line.find_first_not_of(' ');
        const size_t last = line.find_last_not_of(' ');
        lines.push_back(first == std::string::npos ? std::string()
                                                   : line.substr(first, last - first + 1));
    }
    while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

constexpr const char* kConfirmPrompt = "Update the firmware? [y/N] ";

// The view's own timer and flag on the loop, apart from the dialog's timer ids (small numbers)
// and the session's (0x571x).
constexpr uintptr_t kControllerWaitTimer = 0x5720;
constexpr uintptr_t kControllerAnsweredFlag = 0x5721;
// How often the view looks for a wait while none is open, in milliseconds: a wait is then shown
// at most this late.
constexpr uint32_t kControllerWaitLookMs = 500;

}  // namespace

CConsoleView::CConsoleView(CEventLoop& loop, CTranscript* transcript, ConsoleViewOptions options)
    : m_Loop(loop),
      m_Transcript(transcript),
      m_Options(std::move(options)),
      m_ControllerWait(transcript, m_Options.clockMs ? m_Options.clockMs
                                                     : std::function<int64_t()>(SteadyNowMs)) {
    // The answer to a wait on screen comes on the reading thread: it only raises the flag.
    m_ControllerWait.SetAnsweredNotice([this] { m_Loop.RaiseFlag(kControllerAnsweredFlag); });
}

void CConsoleView::Record(const std::string& line) {
    if (m_Transcript != nullptr) {
        m_Transcript->Append(line);
    }
}

void CConsoleView::Flush() {
    if (m_Options.laneLine) {
        return;
    }
    std::fflush(m_Options.out);
    if (std::ferror(m_Options.out) != 0 && !m_OutputLost) {
        m_OutputLost = true;
        if (m_OnOutputLost) m_OnOutputLost();
    }
}

void CConsoleView::DrawStatusLine() {
    std::string line = m_BarOnScreen ? RenderProgressBar(m_ProgressPrinted) : std::string();
    if (!m_WaitText.empty()) {
        line += (line.empty() ? "" : "  ") + m_WaitText;
    }
    const size_t length = line.size();
    // Only a carriage return moves the cursor, which every console does: a shorter line is
    // padded over what the longer one left.
    if (length < m_LineLength) {
        line.append(m_LineLength - length, ' ');
        if (length == 0) line += '\r';
    }
    std::fprintf(m_Options.out, "\r%s", line.c_str());
    m_LineLength = length;
    Flush();
}

void CConsoleView::EndProgressLine() {
    // A count left on screen above what is printed next would read as a wait still going on. A
    // lane's stays beside its bar, above which the lines scroll.
    if (!m_WaitText.empty() && !m_Options.laneWait) {
        m_WaitText.clear();
        DrawStatusLine();
    }
    if (m_BarOnScreen) {
        std::fputc('\n', m_Options.out);
        Flush();
        m_BarOnScreen = false;
        m_LineLength = 0;
    }
}

uint32_t CConsoleView::ShowControllerWait() {
    if (m_Prompting) {
        return kControllerWaitLookMs;
    }
    const CControllerWait::State wait = m_ControllerWait.Now();
    const bool laneCounted = static_cast<bool>(m_Options.laneWait);
    const bool counted = laneCounted || (!m_Options.laneLine && m_Options.progressBar);
    const std::string text = wait.waiting ? ControllerWaitText(wait.waitedMs, counted) : "";
    if (counted) {
        if (text != m_WaitText) {
            m_WaitText = text;
            if (laneCounted) {
                m_Options.laneWait(text);
            } else {
                DrawStatusLine();
            }
        }
        if (!text.empty()) {
            m_ControllerWait.NoteShown();
        }
    } else if (!text.empty() && wait.wait != m_WaitAnnounced) {
        m_WaitAnnounced = wait.wait;
        if (m_Options.laneLine) {
            m_Options.laneLine(text);
        } else {
            std::fprintf(m_Options.out, "%s\n", text.c_str());
            Flush();
        }
    }
    if (!wait.waiting) {
        return kControllerWaitLookMs;
    }
    if (wait.waitedMs < CONTROLLER_WAIT_SHOWN_AFTER_MS) {
        return static_cast<uint32_t>(CONTROLLER_WAIT_SHOWN_AFTER_MS - wait.waitedMs);
    }
    // The count changes at each whole second; the one line has nothing more to say.
    return counted ? static_cast<uint32_t>(1000 - wait.waitedMs % 1000) : kControllerWaitLookMs;
}

void CConsoleView::WaitTick() {
    const uint32_t next = ShowControllerWait();
    m_Loop.StartTimer(kControllerWaitTimer, next, [this] { WaitTick(); });
}

void CConsoleView::PrintBlock(const std::string& caption, const std::string& text) {
    EndProgressLine();
    const std::string title = caption.empty() ? m_Options.appName : caption;
    const std::vector<std::string> lines = TextLines(text);
    if (m_Options.laneLine) {
        if (lines.size() <= 1) {
            m_Options.laneLine(title + ": " + (lines.empty() ? "" : lines.front()));
        } else {
            m_Options.laneLine(title + ":");
            for (const std::string& line : lines) {
                m_Options.laneLine("  " + line);
            }
        }
        return;
    }
    if (lines.size() <= 1) {
        std::fprintf(m_Options.out, "%s: %s\n", title.c_str(),
                     lines.empty() ? "" : lines.front().c_str());
    } else {
        std::fprintf(m_Options.out, "%s:\n", title.c_str());
        for (const std::string& line : lines) {
            std::fprintf(m_Options.out, "  %s\n", line.c_str());
        }
    }
    Flush();
}

void CConsoleView::SetCaption(const std::string& text) {
    m_Loop.Send([&] {
        m_Caption = text;
        Record(TranscriptCaption(text));
    });
}

std::string CConsoleView::Caption() const {
    std::string caption;
    m_Loop.Send([&] { caption = m_Caption; });
    return caption;
}

void CConsoleView::EnableUpdateButton(bool enabled) {
    m_Loop.Send([&] {
        m_ButtonEnabled = enabled;
        Record(TranscriptButton(enabled));
    });
}

// The static texts of the window (button label, range, notice and hint texts) are not events a
// session report needs: they are the same in every run.
void CConsoleView::SetUpdateButtonText(const std::string& /*text*/) {}
void CConsoleView::SetProgressRange(uint32_t /*low*/, uint32_t /*high*/) {}
void CConsoleView::SetDoneNoticeText(const std::string& /*text*/) {}
void CConsoleView::SetHintText(const std::string& /*text*/) {}

void CConsoleView::SetProgress(uint32_t position) {
    m_Loop.Send([&] {
        m_Progress = position;
        Record(TranscriptProgress(position));
        if (m_Options.laneProgress) {
            m_Options.laneProgress(std::min<uint32_t>(position, 100));
            return;
        }
        if (m_Options.progressBar) {
            // A bar at 0 is the dialog resetting it (before a transfer, after the message):
            // drawing it would leave an empty bar under the success line.
            if (position == 0) {
                EndProgressLine();
                return;
            }
            // Positions past 100 all draw the same full bar; a bar that would look the same is
            // not drawn again.
            const uint32_t shown = std::min<uint32_t>(position, 100);
            if (m_BarOnScreen && m_ProgressPrinted == shown) {
                return;
            }
            m_BarOnScreen = true;
            m_ProgressPrinted = shown;
            DrawStatusLine();
            return;
        } else {
            // 0 is the dialog resetting the bar (before a transfer, and after the success line,
            // where a script would read it as a transfer undone): never printed, but a transfer
            // that starts over shows its own steps again.
            if (position == 0) {
                m_ProgressPrinted = 0;
                return;
            }
            // A script reads a percentage, and a log of a long update should not hold a line per
            // block: one line each time a new tenth is reached. Past 100 (a framed update that
            // sends bytes from behind its section) is shown full, as the window's own bar shows it.
            const uint32_t shown = std::min<uint32_t>(position, 100) / kProgressLineStep *
                                   kProgressLineStep;
            if (shown <= m_ProgressPrinted) {
                return;
            }
            std::fprintf(m_Options.out, "progress %u\n", shown);
            position = shown;
        }
        m_ProgressPrinted = position;
        Flush();
    });
}

void CConsoleView::ShowDoneNotice(bool shown) {
    m_Loop.Send([&] { Record(TranscriptNotice(shown)); });
}

MessageBoxAnswer CConsoleView::AskConfirmation() {
    if (m_Options.laneLine) {
        return m_Options.confirm == ConfirmMode::Yes && !m_Interrupted ? MessageBoxAnswer::Ok
                                                                         : MessageBoxAnswer::Cancel;
    }
    std::fputs(kConfirmPrompt, m_Options.out);
    switch (m_Options.confirm) {
        case ConfirmMode::Yes:
            std::fputs("y (--yes)\n", m_Options.out);
            Flush();
            // An output that is gone before anything was sent: nobody would see the update.
            return m_Interrupted ? MessageBoxAnswer::Cancel : MessageBoxAnswer::Ok;
        case ConfirmMode::Cancel:
            std::fputs("n (no terminal to ask; confirm with --yes)\n", m_Options.out);
            Flush();
            return MessageBoxAnswer::Cancel;
        case ConfirmMode::Ask:
            break;
    }
    Flush();
    // The user may take a while: meanwhile the transcript shows everything up to the question.
    if (m_Transcript != nullptr) {
        m_Transcript->Flush();
    }
    // A modal box keeps the window's messages flowing; so does this wait: device notifications
    // and timers are served while the user thinks.
    std::optional<MessageBoxAnswer> answer;
    m_Loop.WatchFd(m_Options.promptFd, [&] {
        char line[256];
        const ssize_t got = read(m_Options.promptFd, line, sizeof line);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                return;  // interrupted or nothing after all: wait on
            }
            // A terminal that hung up stays unreadable: waiting on would spin.
            answer = MessageBoxAnswer::Cancel;
            return;
        }
        size_t first = 0;
        while (first < static_cast<size_t>(got) && std::isspace(static_cast<unsigned char>(line[first]))) {
            ++first;
        }
        const bool yes = first < static_cast<size_t>(got) && (line[first] == 'y' || line[first] == 'Y');
        answer = yes ? MessageBoxAnswer::Ok : MessageBoxAnswer::Cancel;
    });
    m_Prompting = true;
    m_Loop.RunUntil([&] { return answer.has_value() || m_Interrupted; });
    m_Prompting = false;
    // However long the user took, a request still out counts from the answer.
    m_ControllerWait.Restart();
    m_Loop.UnwatchFd(m_Options.promptFd);
    if (!answer) {
        std::fputc('\n', m_Options.out);  // the user's ^C left the cursor on the prompt line
        Flush();
    }
    return answer.value_or(MessageBoxAnswer::Cancel);
}

MessageBoxAnswer CConsoleView::MessageBox(const std::string& text, const std::string& caption,
                                          MessageBoxButtons buttons) {
    MessageBoxAnswer answer = MessageBoxAnswer::Ok;
    m_Loop.Send([&] {
        if (buttons != MessageBoxButtons::OkCancel || !m_Options.laneLine) {
            PrintBlock(caption, text);
        }
        if (buttons == MessageBoxButtons::OkCancel && !m_Options.laneLine && m_ConfirmationNote) {
            if (const std::string note = m_ConfirmationNote(); !note.empty()) {
                std::fprintf(m_Options.out, "%s\n", note.c_str());
            }
        }
        if (buttons == MessageBoxButtons::OkCancel) {
            answer = m_Interrupted ? MessageBoxAnswer::Cancel : AskConfirmation();
            m_CancelAnswered = m_CancelAnswered || answer == MessageBoxAnswer::Cancel;
            m_Confirmed = m_Confirmed || answer == MessageBoxAnswer::Ok;
        }
        if (text == FormatText("\n %s \n", LoadText(TXT_UPGRADED).c_str())) {
            m_SuccessShown = true;
        }
        Record(TranscriptMessage(caption, text, answer));
    });
    return answer;
}

std::optional<std::string> CConsoleView::ChooseFile(const std::string& /*filter*/,
                                                    const std::string& /*initialFolder*/) {
    std::optional<std::string> choice;
    m_Loop.Send([&] {
        choice = m_Interrupted ? std::nullopt : m_Options.fileChoice;
        m_CancelAnswered = m_CancelAnswered || !choice;
        Record(TranscriptChoose(choice));
    });
    return choice;
}

void CConsoleView::StartTimer(uintptr_t id, uint32_t periodMs) {
    m_Loop.Send([&] {
        m_Loop.StartTimer(id, periodMs, [this, id] {
            if (m_OnTimer) m_OnTimer(id);
        });
        Record(TranscriptTimer(true, id));
    });
}

void CConsoleView::RunModalUntil(const std::function<bool()>& done) {
    if (m_ModalDepth++ == 0) {
        m_Loop.WatchFlag(kControllerAnsweredFlag, [this] { WaitTick(); });
        m_Loop.StartTimer(kControllerWaitTimer, kControllerWaitLookMs, [this] { WaitTick(); });
    }
    m_Loop.RunUntil(done);
    if (--m_ModalDepth == 0) {
        m_Loop.KillTimer(kControllerWaitTimer);
        m_Loop.UnwatchFlag(kControllerAnsweredFlag);
        m_ControllerWait.Clear();
        ShowControllerWait();
    }
}

void CConsoleView::KillTimer(uintptr_t id) {
    m_Loop.Send([&] {
        m_Loop.KillTimer(id);
        Record(TranscriptTimer(false, id));
    });
}
