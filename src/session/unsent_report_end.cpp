#include "session/unsent_report_end.h"

#include "base/debug_log.h"
#include "device/hid.h"

UpdateEnd UnsentReportEnd(const IReportLink& link) {
    const int code = link.LastWriteError();
    DebugLog("report not written: error %d%s\n", code,
             code == HID_WRITE_ERROR_TIMED_OUT || code == HID_WRITE_ERROR_NOT_SENT
                 ? ", the controller takes no reports"
                 : "");
    return link.IsDeviceGone() ? UpdateEnd::Removed : UpdateEnd::WriteFailed;
}
