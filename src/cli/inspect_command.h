// tolvex-cli inspect FILE [--json] [--row N]: an image's sections, the walk's verdict, what each
// protocol would write, and whether the update would refuse the image (exit status 1), so that a
// script can test an image before it updates anything.
#pragma once

#include <string>

#include "cli/command_context.h"

// `row`: the controller row the image is judged for (1, 2 or 3); 0: not given, then the row of a
// simulated --device, and without one every row (refused only when no row would take it).
int RunInspectCommand(const CommandContext& context, const std::string& imagePath, bool json,
                      int row);
