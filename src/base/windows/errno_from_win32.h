// The errno value for a Win32 error code, so that a failure reads the same on every system
// (strerror's sentences) wherever our messages name its cause.
#pragma once

#include <windows.h>

int ErrnoFromWin32(DWORD error);
