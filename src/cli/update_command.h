// tolvex-cli update FILE [--yes]: the update as the window runs it after a click, with FILE as
// the file dialog's answer.
#pragma once

#include <string>

#include "cli/command_context.h"

int RunUpdateCommand(const CommandContext& context, const std::string& imagePath, bool assumeYes);
