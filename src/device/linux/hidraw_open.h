// Opening a hidraw node, and what an open() failure means to the device link.
#pragma once

#include <string>

#include "device/hid_platform.h"
#include "device/linux/unique_fd.h"

// The HidError for the errno of a failed open():
//   ENOENT, ENOTDIR, ENXIO -> NotFound: no node, or a node no driver stands behind;
//   ENODEV                 -> Gone: hidraw's answer when the interface left after its node was
//                             found (the node outlives the device for a moment);
//   EACCES, EPERM          -> AccessDenied;
//   anything else          -> Io.
HidError HidErrorFromOpenErrno(int err);

// open(path, flags | O_CLOEXEC), retried on EINTR (opening a USB interface can sleep in the
// driver). Returns the descriptor, or an empty one with the cause in *error when error is not
// null; *error is left alone on success.
CUniqueFd OpenHidrawNode(const std::string& path, int flags, HidError* error);

// Stores `value` in *error when error is not null.
inline void SetHidError(HidError* error, HidError value) {
    if (error != nullptr) {
        *error = value;
    }
}
