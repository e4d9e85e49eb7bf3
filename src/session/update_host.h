// What a protocol session needs of the one that runs it (the dialog), and nothing more: the
// session owns its update's state and its exchanges with the controller; the host owns the
// window, the stop request and the outcome the front ends read once the update has ended.
//
// Threads: a session calls these from the thread it runs on (an update worker, a query's thread).
#pragma once

#include <cstdint>

#include "session/update_end.h"
#include "session/update_timings.h"
#include "session/update_view.h"

class IUpdateHost {
public:
    virtual ~IUpdateHost() = default;

    // The window, for what a step shows itself (message boxes, the caption, the notice).
    virtual IUpdateView& View() = 0;
    virtual const UpdateTimings& Timings() const = 0;

    // Sleeps `milliseconds`, ending early when WaitInterruption says so: false then, with the
    // end recorded.
    virtual bool Pause(uint32_t milliseconds) = 0;
    // What ends a wait: the controller removed (at once), the user's stop (once its grace has
    // passed), or None. Reads nothing from the controller.
    virtual UpdateEnd WaitInterruption() const = 0;
    // The user has told the running update to stop.
    virtual bool StopRequested() const = 0;

    // A step moved the progress bar (0 to 100); the host shows it only when it differs.
    virtual void ShowProgress(uint32_t position) = 0;
    // Back to 0, always shown.
    virtual void ResetProgress() = 0;
    // Why the update ends; the first cause counts.
    virtual void EndUpdate(UpdateEnd end) = 0;
    // The controller was sent something that changes its firmware: ended early, it may be left
    // half updated.
    virtual void NoteControllerTouched() = 0;
};
