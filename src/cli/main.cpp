// tolvex-cli: the updater's command line. It drives the same dialog logic as the window through a
// console view; see docs/cli.md.
#include <cstdio>
#include <exception>

#include "cli/command_line.h"
#include "cli/exit_status.h"

int main(int argc, char** argv) {
    try {
        return RunCommandLine(argc, argv);
    } catch (const std::exception& error) {
        // Only the system can bring us here (no pipe, no memory); the program's own failures
        // are results, not exceptions.
        std::fprintf(stderr, "tolvex-cli: %s.\n", error.what());
        return EXIT_STATUS_FAILED;
    }
}
