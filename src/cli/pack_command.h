// tolvex-cli pack -o OUT --section SECTION [--section SECTION ...] [--force]: writes an image file
// from payload files and header values (SECTION: pack_section.h).
#pragma once

#include <string>
#include <vector>

#include "cli/command_context.h"

int RunPackCommand(const CommandContext& context, const std::string& outputPath,
                   const std::vector<std::string>& sectionTexts, bool force);
