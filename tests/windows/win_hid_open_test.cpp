// Opening an interface by path, and what the failures of the open mean to the device link, on
// files, folders and pipes that stand in for interfaces that are missing, guarded or busy.

#include <gtest/gtest.h>

#include <string>

#include "base/windows/utf16.h"
#include "device/windows/win_hid_channels.h"
#include "device/windows/win_hid_device.h"
#include "device/windows/win_hid_open.h"
#include "device/windows/win_hid_platform.h"
#include "message_pipe.h"

namespace {

// A folder of the test's own under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, base);
        m_Path =
            std::wstring(base) + L"tolvex-open-test-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(m_Path.c_str(), nullptr);
        m_File = m_Path + L"\\file";
        CUniqueHandle file(::CreateFileW(m_File.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(file.Valid());
    }
    ~ScratchFolder() {
        ::DeleteFileW(m_File.c_str());
        ::RemoveDirectoryW(m_Path.c_str());
    }
    std::string Folder() const { return WideToUtf8(m_Path); }
    std::string File() const { return WideToUtf8(m_File); }

private:
    std::wstring m_Path;
    std::wstring m_File;
};

TEST(WinHidOpen, FailedOpensSayWhy) {
    ScratchFolder scratch;
    // Held without sharing, as a program that wants the interface for itself would hold it.
    std::wstring file;
    Utf8ToWide(scratch.File(), &file);
    CUniqueHandle unshared(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(unshared.Valid());
    // A pipe whose one instance is taken: busy, which is none of the named causes.
    MessagePipe taken = MakeMessagePipe(GENERIC_READ, 0);

    const struct {
        const char* name;
        std::string path;
        HidError expected;
    } cases[] = {
        {"no such interface", "\\\\.\\TolvexNoSuchDevice", HidError::NotFound},
        {"no such folder", scratch.Folder() + "\\missing\\interface", HidError::NotFound},
        {"empty path", "", HidError::NotFound},
        {"not UTF-8", "\\\\.\\\xff\xfe", HidError::NotFound},
        {"a folder, never openable as a file", scratch.Folder(), HidError::AccessDenied},
        {"held without sharing", scratch.File(), HidError::InUse},
        {"busy pipe", taken.path, HidError::Io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HidError error = HidError::None;
        const CUniqueHandle handle =
            OpenHidInterface(c.path, GENERIC_READ | GENERIC_WRITE, 0, &error);
        EXPECT_FALSE(handle.Valid());
        EXPECT_EQ(error, c.expected) << HidErrorName(error);
    }
}

TEST(WinHidOpen, RemovalErrorsMeanGoneAndOthersDoNot) {
    const struct {
        DWORD code;
        HidError expected;
    } cases[] = {
        {ERROR_DEVICE_NOT_CONNECTED, HidError::Gone},  // a HID interface unplugged
        {ERROR_DEV_NOT_EXIST, HidError::Gone},
        {ERROR_DEVICE_REMOVED, HidError::Gone},
        {ERROR_BROKEN_PIPE, HidError::Gone},  // a pipe whose other end closed
        {ERROR_PIPE_NOT_CONNECTED, HidError::Gone},
        {ERROR_GEN_FAILURE, HidError::Io},
        {ERROR_INVALID_PARAMETER, HidError::Io},
        {ERROR_OPERATION_ABORTED, HidError::Io},  // only a read knows whether it cancelled
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HidErrorFromWin32(c.code), c.expected) << "error " << c.code;
    }
}

// Every entry of the platform reports the open's cause, as CHid keeps it for the window.
TEST(WinHidPlatformOpen, EachOpenPassesOnWhyItFailed) {
    CWinHidPlatform platform;
    const std::string missing = "\\\\.\\TolvexNoSuchDevice";
    HidError error = HidError::None;
    EXPECT_EQ(platform.OpenDevice(missing, &error), nullptr);
    EXPECT_EQ(error, HidError::NotFound);
    error = HidError::None;
    EXPECT_EQ(platform.OpenWriteChannel(missing, &error), nullptr);
    EXPECT_EQ(error, HidError::NotFound);
    error = HidError::None;
    EXPECT_EQ(platform.OpenReadChannel(missing, &error), nullptr);
    EXPECT_EQ(error, HidError::NotFound);
}

TEST(WinHidPlatformOpen, SomethingThatIsNoHidInterfaceOpensButTellsNothing) {
    ScratchFolder scratch;
    CWinHidPlatform platform;
    // The search opens it, then passes it over: no attributes.
    std::unique_ptr<IHidDeviceHandle> device = platform.OpenDevice(scratch.File(), nullptr);
    ASSERT_NE(device, nullptr);
    uint16_t vendor = 0x1111;
    uint16_t product = 0x2222;
    EXPECT_FALSE(device->GetAttributes(vendor, product));
    EXPECT_EQ(vendor, 0x1111);
    EXPECT_EQ(product, 0x2222);
    // A read channel needs the length of the input reports, which only a HID interface has.
    HidError error = HidError::None;
    EXPECT_EQ(platform.OpenReadChannel(scratch.File(), &error), nullptr);
    EXPECT_EQ(error, HidError::Io);
}

}  // namespace
