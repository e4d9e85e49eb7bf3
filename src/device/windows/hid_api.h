// The HID library's declarations. Its header has no C++ linkage block of its own, so without
// this one its functions would be looked up under mangled names.
#pragma once

#include <windows.h>

extern "C" {
#include <hidsdi.h>
}
