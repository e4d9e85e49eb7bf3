// What the window's notice line and hint say when an update ends without success (why, and what
// to do next), and when a controller is present that this user may not open. The texts come from
// the notice set and the string table (texts.h) in the interface language.
#pragma once

#include <optional>
#include <string>

#include "session/update_end.h"

class CHid;

struct UpdateEndNotice {
    std::string notice;  // the line under the bar
    std::string hint;    // what the hint area shows instead of the instructions; "" keeps them
};

// Nothing for an update that succeeded, was cancelled or stopped (the user chose that), or has
// not ended. A failure that a message box already reported gets its notice all the same: the
// framed protocol's "Firmware update failure" box does not say why. The hint is the way into
// boot mode (BootModeInstruction) for a controller that is not in it, else TXT_RESET_HINT when
// UpdateEndNeedsResetHint says so.
std::optional<UpdateEndNotice> FailureNoticeOf(UpdateEnd end, bool controllerTouched);

// The first step of TXT_INSTRUCTIONS (hold the pair button while plugging the controller in),
// without its number: how a controller enters boot mode.
std::string BootModeInstruction();

// The notice offset of a cause, for each cause that is a failure; NTC_UNFINISHED for the rest.
int NoticeOffsetOf(UpdateEnd end);

// For a controller at `path` that the search passed over because this user may not open it.
UpdateEndNotice UnopenableControllerNotice(const std::string& path);

// The notice for the first supported controller that the last search passed over because this
// user may not open it; nothing when the search found one it could open (the window is for that
// one, whatever else is plugged in) or when no controller was refused. Lists the interfaces.
std::optional<UpdateEndNotice> UnopenableControllerNoticeOf(CHid& hid);
