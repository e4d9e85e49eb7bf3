/*
 * Writes the message as one prefixed line and flushes it at once.
 */
#include "cli/command_context.h"

#include <cstdio>

void PrintError(const std::string& sentence) {
    std::fprintf(stderr, "tolvex-cli: %s\n", sentence.c_str());
    std::fflush(stderr);
}
