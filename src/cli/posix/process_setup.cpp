#include "cli/process_setup.h"

#include <signal.h>
#include <unistd.h>

void PrepareProcess() {
    // A reader that went away (`| head`) must not kill an update half-way: the failed write is
    // seen and handled like any other.
    signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(int fd) {
    return isatty(fd) != 0;
}

bool EnableCursorMovement(int fd) { return IsTerminal(fd); }
