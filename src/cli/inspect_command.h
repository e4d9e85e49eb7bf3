// tolvex-cli inspect FILE [--json]: an image's sections, the walk's verdict, and what each
// protocol would write.
#pragma once

#include <string>

#include "cli/command_context.h"

int RunInspectCommand(const CommandContext& context, const std::string& imagePath, bool json);
