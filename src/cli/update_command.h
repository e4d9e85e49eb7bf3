// tolvex-cli update FILE [--yes] [--json]: the update as the window runs it after a click, with
// FILE as the file dialog's answer. With `json` the lines and progress go to standard error, and
// standard output has one object at the end, also when the update fails.
#pragma once

#include <string>

#include "cli/command_context.h"

int RunUpdateCommand(const CommandContext& context, const std::string& imagePath, bool assumeYes,
                     bool json);
