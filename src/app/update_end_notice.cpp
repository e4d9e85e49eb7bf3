#include "app/update_end_notice.h"

#include <algorithm>

#include "text/texts.h"
#include "base/format_text.h"
#include "device/controller_listing.h"
#include "device/hid.h"

int NoticeOffsetOf(UpdateEnd end) {
    switch (end) {
        case UpdateEnd::Removed:
            return NTC_REMOVED;
        case UpdateEnd::Refused:
            return NTC_REFUSED;
        case UpdateEnd::NoAnswer:
            return NTC_NO_ANSWER;
        case UpdateEnd::WriteFailed:
            return NTC_WRITE_FAILED;
        case UpdateEnd::ImageRefused:
            return NTC_IMAGE_REFUSED;
        case UpdateEnd::InUse:
            return NTC_IN_USE;
        case UpdateEnd::BootMode:
            return NTC_BOOT_MODE;
        case UpdateEnd::Stopped:
            return NTC_STOPPED;
        case UpdateEnd::None:
        case UpdateEnd::Upgraded:
        case UpdateEnd::Cancelled:
            // FailureNoticeOf returns before asking for these three, so only a direct caller gets
            // the general text for them.
            break;
    }
    return NTC_UNFINISHED;
}

std::string BootModeInstruction() {
    // The instructions' first step is how a controller gets into boot mode; its number goes, as
    // it stands alone here.
    std::string step = LoadText(TXT_INSTRUCTIONS);
    step.erase(std::min(step.find("\r\n"), step.size()));
    if (step.starts_with("1. ")) {
        step.erase(0, 3);
    }
    return step;
}

std::optional<UpdateEndNotice> FailureNoticeOf(UpdateEnd end, bool controllerTouched) {
    if (end == UpdateEnd::None || end == UpdateEnd::Upgraded || end == UpdateEnd::Cancelled ||
        end == UpdateEnd::Stopped) {
        return std::nullopt;
    }
    UpdateEndNotice notice;
    notice.notice = LoadNoticeText(NoticeOffsetOf(end));
    // A controller that is not in boot mode was refused before anything was sent to it, so it
    // needs no reset: what the user needs is the way into boot mode.
    if (end == UpdateEnd::BootMode) {
        notice.hint = BootModeInstruction();
    } else if (UpdateEndNeedsResetHint(end, controllerTouched)) {
        notice.hint = LoadText(TXT_RESET_HINT);
    }
    return notice;
}

UpdateEndNotice UnopenableControllerNotice(const std::string& path) {
    UpdateEndNotice notice;
    notice.notice = LoadNoticeText(NTC_NO_ACCESS);
    // The translated text is itself the format: in each language it must take two strings, path
    // first.
    notice.hint =
        FormatText(LoadNoticeText(NTC_NO_ACCESS_FIX).c_str(), path.c_str(), UDEV_RULE_PATH);
    return notice;
}

std::optional<UpdateEndNotice> UnopenableControllerNoticeOf(CHid& hid) {
    if (hid.m_bDeviceFound.load()) {
        return std::nullopt;
    }
    for (const ListedController& controller : ListSupportedControllers(hid.Platform())) {
        // Other open errors are passed over; the first denied controller in list order wins.
        if (controller.openError == HidError::AccessDenied) {
            return UnopenableControllerNotice(controller.path);
        }
    }
    return std::nullopt;
}
