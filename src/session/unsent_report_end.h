// Why a report could not be written, for the update's end.
#pragma once

#include "device/report_link.h"
#include "session/update_end.h"

// Removed when the controller is gone, WriteFailed otherwise (it refused the report, or took
// none within the bound). Logs the link's error code.
UpdateEnd UnsentReportEnd(const IReportLink& link);
