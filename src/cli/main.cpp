// tolvex-cli: the updater's command line. It drives the same dialog logic as the window through a
// console view; see docs/cli.md.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/command_context.h"
#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/process_setup.h"

int main(int argc, char** argv) {
    PrepareProcess();
    int status = EXIT_STATUS_FAILED;
    try {
        std::vector<std::string> arguments = Utf8Arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        status = RunCommandLine(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::exception& error) {
        // Only the system can bring us here (no pipe, no memory); the program's own failures
        // are results, not exceptions.
        std::fprintf(stderr, "tolvex-cli: %s.\n", error.what());
        return EXIT_STATUS_FAILED;
    }
    // A script must not take an answer that was cut off for a whole one.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && status == EXIT_STATUS_OK) {
        PrintError("The output could not be written completely.");
        return EXIT_STATUS_FAILED;
    }
    return status;
}
