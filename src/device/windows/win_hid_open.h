// Opening a HID interface by its path, and what a failed call means to the device link.
#pragma once

#include <windows.h>

#include <string>

#include "device/hid_platform.h"
#include "device/windows/unique_handle.h"

// True for the errors a handle reports once the thing behind it has left: a removed HID
// interface (ERROR_DEVICE_NOT_CONNECTED and its kin), and a pipe whose other end has closed
// (ERROR_BROKEN_PIPE, ERROR_PIPE_NOT_CONNECTED): either way no report will ever come through it
// again, which is what the device link calls gone.
bool IsRemovalError(DWORD error);

// The HidError for the GetLastError() of a failed CreateFileW:
//   ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME -> NotFound;
//   ERROR_ACCESS_DENIED                                            -> AccessDenied;
//   IsRemovalError                                                 -> Gone (the interface left
//                                                                     between the listing and
//                                                                     the open);
//   ERROR_SHARING_VIOLATION                                        -> InUse (another program
//                                                                     opened it without sharing);
//   anything else                                                  -> Io.
HidError HidErrorFromWin32(DWORD error);

// CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, flags). Shared for
// reading and writing, because the device link holds a write channel and a read channel on the
// interface at once, and a search opens it a third time while an update runs. `path` is UTF-8;
// one that is not valid UTF-8 names nothing (NotFound). Returns the handle, or an empty one with
// the cause in *error when error is not null; *error is left alone on success.
CUniqueHandle OpenHidInterface(const std::string& path, DWORD access, DWORD flags, HidError* error);

// Stores `value` in *error when error is not null.
inline void SetHidError(HidError* error, HidError value) {
    if (error != nullptr) {
        *error = value;
    }
}
