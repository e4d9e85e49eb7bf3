// The one sentence tolvex-cli prints for an update that ended without success. Whether the reset
// hint follows it is UpdateEndNeedsResetHint's (app/update_end.h), which the window asks too.
#pragma once

#include <string>

#include "session/update_end.h"

// e.g. "The controller was removed during the update." `controllerPath` names the controller.
// `stillBusy`: the controller's latest answer said it was busy (getting a section ready), which
// the sentence of an interrupted update says, so that it is not taken for a silent controller.
std::string UpdateEndSentence(UpdateEnd end, const std::string& controllerPath,
                              bool stillBusy = false);
