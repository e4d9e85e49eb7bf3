// What the window's notice line and hint say when an update ends without success and nothing
// else has told the user why, and when a controller is present that this user may not open.
// The texts come from the notice set (texts.h) in the interface language.
#pragma once

#include <optional>
#include <string>

#include "session/update_end.h"

class CHid;

struct UpdateEndNotice {
    std::string notice;  // the line under the bar
    std::string hint;    // what the hint area shows instead of the instructions; "" keeps them
};

// Nothing for an update that succeeded, was cancelled or stopped (the user chose that), has not
// ended, or whose end a message box of the dialog's already reported (`endShownInBox`). The hint
// is TXT_RESET_HINT when UpdateEndNeedsResetHint says so.
std::optional<UpdateEndNotice> FailureNoticeOf(UpdateEnd end, bool controllerTouched,
                                               bool endShownInBox);

// The notice offset of a cause, for each cause that is a failure; NTC_UNFINISHED for the rest.
int NoticeOffsetOf(UpdateEnd end);

// For a controller at `path` that the search passed over because this user may not open it.
UpdateEndNotice UnopenableControllerNotice(const std::string& path);

// The notice for the first supported controller that the last search passed over because this
// user may not open it; nothing when the search found one it could open (the window is for that
// one, whatever else is plugged in) or when no controller was refused. Lists the interfaces.
std::optional<UpdateEndNotice> UnopenableControllerNoticeOf(CHid& hid);
