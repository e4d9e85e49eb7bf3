// The exit statuses of tolvex-cli, which scripts that flash many controllers test; docs/cli.md
// has the table of when each command returns which. What a script most needs to know after a
// failed update is whether the controller still holds what it held (1, 5) or may hold part of
// the new image (4), which only the dialog's record of what it sent can say.
#pragma once

inline constexpr int EXIT_STATUS_OK = 0;
// The command failed and nothing of an image was sent: a file could not be read or written, the
// updater refuses the image, the start-up query got no answer, the confirmation was declined or
// not given, the update ended before it sent anything; the failures of info, inspect, pack, list.
inline constexpr int EXIT_STATUS_FAILED = 1;
inline constexpr int EXIT_STATUS_USAGE = 2;      // the command line is wrong
inline constexpr int EXIT_STATUS_NO_DEVICE = 3;  // no supported controller found
// The update failed, was stopped or interrupted after part of the image was sent (the reset hint
// is printed), or a simulated controller does not hold the image after a reported success: the
// controller may be half updated. Takes precedence over EXIT_STATUS_INTERRUPTED.
inline constexpr int EXIT_STATUS_HALF_UPDATED = 4;
// Ctrl-C, SIGTERM or SIGHUP ended the command before any of the image was sent (an info query
// too). A closed output is not the user's interrupt: it fails with EXIT_STATUS_FAILED.
inline constexpr int EXIT_STATUS_INTERRUPTED = 5;
