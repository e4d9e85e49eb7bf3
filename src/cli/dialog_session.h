// The dialog's logic run on the command line: CUpdateDlg with a console view, an event loop as
// its UI thread, the transcript on its device link, and Ctrl-C taken through a pipe. `info` runs
// the window's start-up; `update` runs the start-up, then the click and the worker to its end.
#pragma once

#include <memory>
#include <string>

#include "app/update_dlg.h"
#include "cli/console_view.h"
#include "cli/event_loop.h"
#include "cli/interrupt_pipe.h"
#include "cli/link_gate.h"

class CTranscript;

enum class UpdateOutcome {
    Succeeded,    // the success message was shown
    Failed,       // the update ended without it
    Cancelled,    // the file choice or the confirmation was answered Cancel
    Interrupted,  // Ctrl-C
    NotStarted,   // the click started no worker: the controller could not be opened
};

class CDialogSession {
public:
    // `transcript` may be null; it and the platform must outlive the session.
    CDialogSession(std::shared_ptr<CLinkGate> platform, CTranscript* transcript,
                   ConsoleViewOptions viewOptions);
    ~CDialogSession();
    CDialogSession(const CDialogSession&) = delete;
    CDialogSession& operator=(const CDialogSession&) = delete;

    // OnInitDialog: the first search and, with a controller of row 1 or 3, the version query,
    // which holds this thread until it has its answer or gives up. True when a controller was
    // found.
    bool Start();
    // After a Start that found no controller: serves the loop, and with it the arrival
    // notifications the window reacts to (a search, then the version query), until a supported
    // controller has been found, `seconds` have passed or Ctrl-C came. True when one was found.
    bool WaitForArrival(uint32_t seconds);
    // The click, then the loop until the worker has ended. Only after Start found a controller.
    UpdateOutcome RunUpdate();

    // Ctrl-C arrived (now or before): the loop had not run yet during Start, so this also looks
    // at signals still waiting.
    bool Interrupted();

    CUpdateDlg& Dialog() { return *m_Dlg; }
    CConsoleView& View() { return m_View; }

    // How long a worker gets to end by itself after Ctrl-C before the link is cut.
    static constexpr uint32_t kStopGraceMs = 3000;

private:
    void OnInterrupt();
    void CutLink();

    std::shared_ptr<CLinkGate> m_Platform;
    CTranscript* m_Transcript;
    CEventLoop m_Loop;
    CInterruptPipe m_Interrupts;
    CConsoleView m_View;
    std::unique_ptr<CUpdateDlg> m_Dlg;
    int m_InterruptCount = 0;
};
