// The device link as a protocol session sees it: one report at a time in each direction, each
// wait bounded, and whether the controller is still there. CHid implements it; a session holds it
// for the length of one update or query and never opens, searches or closes anything itself.
//
// Buffers: byte 0 of what a read stores is the first byte after the report ID (the envelope's
// length byte), `count` bytes in all; a write takes the payload behind the report ID.
#pragma once

#include <cstdint>

class IReportLink {
public:
    virtual ~IReportLink() = default;

    // 0 and `count` bytes in pDest for a report read; a non-zero code (HID_READ_*) otherwise,
    // pDest unchanged. Waits at most the read bound set last.
    virtual uint32_t ReadHid(uint8_t* pDest, uint8_t count) = 0;
    // The same with its own bound in ms (0: only what has already arrived).
    virtual uint32_t ReadHidWithin(uint8_t* pDest, uint8_t count, uint32_t timeoutMs) = 0;
    // The same for input the caller only clears away: finding nothing is no failed read.
    virtual uint32_t ReadStaleHid(uint8_t* pDest, uint8_t count, uint32_t timeoutMs) = 0;
    // One output report with `count` payload bytes; non-zero when written. Bounded, and ends at
    // once when the controller is removed.
    virtual int WriteHid(const uint8_t* pPayload, uint8_t count) = 0;
    // Why the last write failed (HID_WRITE_ERROR_*), 0 after a success.
    virtual int LastWriteError() const = 0;
    // True once the controller has been removed; reads nothing, never waits.
    virtual bool IsDeviceGone() const = 0;
    // The bound of ReadHid, in ms, from now on.
    virtual void SetReadTimeout(uint32_t milliseconds) = 0;
};
