// tolvex-cli list [--json]: every supported controller present, also those that cannot be
// opened, with the reason and the fix.
#pragma once

#include "cli/command_context.h"

int RunListCommand(const CommandContext& context, bool json);
