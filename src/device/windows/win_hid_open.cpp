/*
 * Turns a UTF-8 interface path into an open handle, and Win32 error codes into the HidError values
 * callers act on. A failed open goes through HidErrorFromWin32, which falls back on IsRemovalError
 * for codes it does not list itself.
 */
#include "device/windows/win_hid_open.h"

#include "base/windows/utf16.h"

bool IsRemovalError(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case 433:  // ERROR_NO_SUCH_DEVICE, which mingw-w64's headers do not name
        case ERROR_DEVICE_REMOVED:
        case ERROR_BROKEN_PIPE:
        case ERROR_PIPE_NOT_CONNECTED:
            return true;
        default:
            return false;
    }
}

HidError HidErrorFromWin32(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return HidError::NotFound;
        case ERROR_ACCESS_DENIED:
            return HidError::AccessDenied;
        case ERROR_SHARING_VIOLATION:
            return HidError::InUse;
        default:
            // Code 433, for instance, matches no case above and becomes Gone, while a code
            // IsRemovalError does not know becomes Io.
            return IsRemovalError(error) ? HidError::Gone : HidError::Io;
    }
}

CUniqueHandle OpenHidInterface(const std::string& path, DWORD access, DWORD flags,
                               HidError* error) {
    std::wstring wide;
    if (path.empty() || !Utf8ToWide(path, &wide)) {
        SetHidError(error, HidError::NotFound);
        return {};
    }
    CUniqueHandle handle(::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle.Valid()) {
        // The error code is per thread and later calls may overwrite it, so it is read before
        // anything else is called.
        SetHidError(error, HidErrorFromWin32(::GetLastError()));
    }
    return handle;
}
