// The exit statuses of tolvex-cli, which scripts that flash many controllers test.
#pragma once

inline constexpr int EXIT_STATUS_OK = 0;
inline constexpr int EXIT_STATUS_FAILED = 1;       // the update or query failed, or was cancelled
inline constexpr int EXIT_STATUS_USAGE = 2;        // the command line is wrong
inline constexpr int EXIT_STATUS_NO_DEVICE = 3;    // no supported controller found
