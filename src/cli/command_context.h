// What every command gets from the command line besides its own arguments.
#pragma once

#include <string>

class CTranscript;

struct CommonOptions {
    std::string device = "auto";
    std::string log;    // empty: no log; "-": standard error
    std::string trace;  // empty: no transcript
};

struct CommandContext {
    CommonOptions common;
    CTranscript* transcript = nullptr;  // set when --trace was given
};

// Errors are one sentence on standard error, behind the program's name.
void PrintError(const std::string& sentence);
