// tolvex-cli update with several controllers: every supported controller present (--all), the
// controllers --device names when it is given more than once, or, in station mode, each
// controller as it is plugged in. Each controller is updated by a lane of its own
// (cli/update_lane.h), all at the same time; one confirmation covers them all, and a summary
// says how each ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/transcript.h"

struct ManyUpdateOptions {
    std::string imagePath;
    std::vector<std::string> devices;  // as --device gave them; empty: the system's HID stack
    bool all = false;       // every supported controller present
    bool station = false;   // wait for controllers and update each as it is plugged in
    uint32_t count = 0;     // station: stop once this many controllers have ended; 0: never
    bool assumeYes = false;
    bool json = false;      // the summary as JSON on standard output, everything else on stderr
    std::string traceFolder;  // a transcript per controller in this folder; empty: none
    TranscriptOrigin traceOrigin;  // what each transcript's header says of the run
    std::string logFolder;    // a log per controller in this folder; empty: none
};

// The exit status: 0 when every controller was upgraded, 3 when there was none at all (nothing
// present with --all, nothing at any --device), 1 otherwise; 2 for a usage error found here.
int RunManyUpdateCommand(const ManyUpdateOptions& options);
