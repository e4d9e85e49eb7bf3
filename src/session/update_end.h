// How an update ended, kept apart from what the window shows so that every front end can say
// why in its own way (the command line's sentence, the window's notice) and the log has one
// line for each.
#pragma once

#include <cstdint>

enum class UpdateEnd : uint8_t {
    None,          // no update has ended since the dialog started, or one is running
    Upgraded,      // the success message was shown
    Cancelled,     // the file choice or the confirmation was answered Cancel
    ImageRefused,  // the image cannot be read or would not be written as it is
    BootMode,      // a row-2 controller: it must be put in boot mode first
    InUse,         // another program holds the controller for its own update
    Removed,       // the controller was removed
    Refused,       // the controller refused a step
    NoAnswer,      // the controller stopped answering
    Stopped,       // told to stop: the window was closed, or Ctrl-C
    WriteFailed,   // a report could not be written to the controller
};

// Short, stable and lowercase, for log lines and JSON: "removed", "no answer", ...
const char* UpdateEndName(UpdateEnd end);

// The reset hint (TXT_RESET_HINT) is for a controller that may hold part of a new image: the
// update got as far as sending it something (`controllerTouched`) and did not finish. Both front
// ends show it by this rule.
bool UpdateEndNeedsResetHint(UpdateEnd end, bool controllerTouched);
