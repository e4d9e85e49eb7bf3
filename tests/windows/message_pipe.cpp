/*
 * Builds both ends of a message pipe inside one process and moves single messages over the server
 * end. The server end has to come first, since the client open looks the pipe up by name. Win32
 * failures in the setup surface as test expectations, not as return values.
 */
#include "message_pipe.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/windows/utf16.h"

MessagePipe MakeMessagePipe(DWORD access, DWORD flags) {
    static std::atomic<unsigned> serial{0};
    MessagePipe pipe;
    // The process id separates concurrent test runs, the serial the pipes within one run.
    pipe.path = "\\\\.\\pipe\\tolvex-hid-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(serial++);
    std::wstring name;
    Utf8ToWide(pipe.path, &name);
    // One instance only, so another open of the same path while the client is connected finds the
    // pipe busy.
    pipe.device = CUniqueHandle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
        4096, 4096, 0, nullptr));
    EXPECT_TRUE(pipe.device.Valid()) << "CreateNamedPipeW: " << ::GetLastError();
    // FILE_WRITE_ATTRIBUTES only so that the read mode can be switched to messages below.
    pipe.channel = CUniqueHandle(::CreateFileW(name.c_str(), access | FILE_WRITE_ATTRIBUTES, 0,
                                               nullptr, OPEN_EXISTING, flags, nullptr));
    EXPECT_TRUE(pipe.channel.Valid()) << "CreateFileW: " << ::GetLastError();
    // A client handle starts in byte mode even on a message-type pipe, where one read could return
    // two queued reports joined together.
    DWORD mode = PIPE_READMODE_MESSAGE;
    EXPECT_TRUE(::SetNamedPipeHandleState(pipe.channel.Get(), &mode, nullptr, nullptr))
        << "SetNamedPipeHandleState: " << ::GetLastError();
    return pipe;
}

void SendReport(HANDLE device, const Bytes& report) {
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(device, report.data(), static_cast<DWORD>(report.size()), &written, nullptr))
        << "WriteFile: " << ::GetLastError();
    ASSERT_EQ(written, report.size());
}

Bytes ReceiveReport(HANDLE device) {
    Bytes report(4096);
    DWORD got = 0;
    if (!::ReadFile(device, report.data(), static_cast<DWORD>(report.size()), &got, nullptr)) {
        return {};
    }
    report.resize(got);
    return report;
}
