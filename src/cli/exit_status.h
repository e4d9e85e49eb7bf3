// The exit statuses of tolvex-cli, which scripts that flash many controllers test; docs/cli.md
// has the table of when each command returns which.
#pragma once

inline constexpr int EXIT_STATUS_OK = 0;
// the update or query failed or was cancelled, a file could not be read or written, or the updater
// refuses the image (update before its confirmation, inspect)
inline constexpr int EXIT_STATUS_FAILED = 1;
inline constexpr int EXIT_STATUS_USAGE = 2;        // the command line is wrong
inline constexpr int EXIT_STATUS_NO_DEVICE = 3;    // no supported controller found
