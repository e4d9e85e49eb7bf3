// The one sentence tolvex-cli prints for an update that ended without success. Whether the reset
// hint follows it is UpdateEndNeedsResetHint's (app/update_end.h), which the window asks too.
#pragma once

#include <string>

#include "app/update_end.h"

// e.g. "The controller was removed during the update." `controllerPath` names the controller.
std::string UpdateEndSentence(UpdateEnd end, const std::string& controllerPath);
