// Presses Ctrl-C for the test's own process: SIGINT on POSIX systems, a console control event on
// Windows. False when there is no console to press it in (a Windows process started without
// one, as ctest under Wine starts it, and one cannot be made).
#pragma once

bool SendConsoleInterrupt();
