// tolvex-cli info [--json]: the window's start-up with its version query, and what it learnt.
#pragma once

#include "cli/command_context.h"

int RunInfoCommand(const CommandContext& context, bool json);
