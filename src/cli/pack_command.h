// tolvex-cli pack -o OUT --section SPEC [--section SPEC ...] [--force]: writes an image file
// from payload files and header values (SPEC: pack_section.h).
#pragma once

#include <string>
#include <vector>

#include "cli/command_context.h"

int RunPackCommand(const CommandContext& context, const std::string& outputPath,
                   const std::vector<std::string>& sectionSpecs, bool force);
