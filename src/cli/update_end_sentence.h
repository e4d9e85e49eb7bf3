// The one sentence tolvex-cli prints for an update that ended without success, and whether the
// reset hint follows it.
#pragma once

#include <string>

#include "app/update_end.h"

// e.g. "The controller was removed during the update." `controllerPath` names the controller.
std::string UpdateEndSentence(UpdateEnd end, const std::string& controllerPath);

// The hint is for a controller that may hold part of a new image: the update got as far as
// sending it something (`controllerTouched`) and did not finish.
bool UpdateEndNeedsResetHint(UpdateEnd end, bool controllerTouched);
