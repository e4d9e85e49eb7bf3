/*
 * Finds or allocates a Windows console once per process before sending the event; elsewhere a
 * plain raise does.
 */
#include "support/console_interrupt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

bool SendConsoleInterrupt() {
#ifdef _WIN32
    static const bool console = GetConsoleWindow() != nullptr || AllocConsole() != 0;
    return console && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
#else
    return raise(SIGINT) == 0;
#endif
}
