#include "session/update_end.h"

const char* UpdateEndName(UpdateEnd end) {
    switch (end) {
        case UpdateEnd::None:
            return "none";
        case UpdateEnd::Upgraded:
            return "upgraded";
        case UpdateEnd::Cancelled:
            return "cancelled";
        case UpdateEnd::ImageRefused:
            return "image refused";
        case UpdateEnd::BootMode:
            return "boot mode needed";
        case UpdateEnd::InUse:
            return "controller in use";
        case UpdateEnd::Removed:
            return "controller removed";
        case UpdateEnd::Refused:
            return "refused by the controller";
        case UpdateEnd::NoAnswer:
            return "no answer";
        case UpdateEnd::Stopped:
            return "stopped";
        case UpdateEnd::WriteFailed:
            return "write failed";
    }
    return "unknown";
}

bool UpdateEndNeedsResetHint(UpdateEnd end, bool controllerTouched) {
    return controllerTouched && end != UpdateEnd::Upgraded;
}
