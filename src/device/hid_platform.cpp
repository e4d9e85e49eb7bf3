/*
 * Turns a failure cause into a fixed lowercase phrase, a string literal that callers may keep but
 * must not free.
 */
#include "device/hid_platform.h"

const char* HidErrorName(HidError error) {
    switch (error) {
        case HidError::None:
            return "no error";
        case HidError::NotFound:
            return "not found";
        case HidError::AccessDenied:
            return "permission denied";
        case HidError::Gone:
            return "device removed";
        case HidError::Io:
            return "input/output error";
        case HidError::Unsupported:
            return "not supported on this platform";
        case HidError::InUse:
            return "in use by another program";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about a missing case.
    return "unknown error";
}
