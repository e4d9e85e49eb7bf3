// What every command gets from the command line besides its own arguments.
#pragma once

#include <cstdint>
#include <string>

class CTranscript;

struct CommonOptions {
    std::string device = "auto";
    std::string log;    // empty: no log; "-": standard error
    std::string trace;  // empty: no transcript
    // info and update: how long to wait for a controller to be plugged in when none is present;
    // 0: do not wait.
    uint32_t waitSeconds = 0;
};

struct CommandContext {
    CommonOptions common;
    CTranscript* transcript = nullptr;  // set when --trace was given
};

// Errors are one sentence on standard error, behind the program's name.
void PrintError(const std::string& sentence);
