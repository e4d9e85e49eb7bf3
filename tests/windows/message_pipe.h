// A named pipe in message mode standing in for a HID interface: one write is one report, one
// read takes one report. The channels under test get the client end, opened as the backend opens
// an interface; the test plays the device on the server end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/windows/unique_handle.h"
#include "support/read_buffer.h"

struct MessagePipe {
    std::string path;       // UTF-8, as the platform takes paths
    CUniqueHandle device;   // the server end, synchronous
    CUniqueHandle channel;  // the client end, for the channel under test
};

// A pipe of a fresh name with its client end opened with `access` and `flags` (as CreateFileW
// takes them). The client reads whole messages.
MessagePipe MakeMessagePipe(DWORD access, DWORD flags);

// The device sends one report; fails the test when the pipe does not take all of it.
void SendReport(HANDLE device, const Bytes& report);

// The next report the device received, waiting for it; empty when the pipe is broken.
Bytes ReceiveReport(HANDLE device);
