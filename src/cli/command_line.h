// The command line of tolvex-cli: its commands and options (CLI11), the log and transcript files
// every command may write, and the exit status.
#pragma once

#include <string>

// The whole program behind main(): parses, runs one command, returns the exit status.
int RunCommandLine(int argc, char** argv);

