#include "device/windows/win_hid_enumerator.h"

#include <windows.h>

#include <setupapi.h>

#include <cctype>
#include <optional>

#include "base/windows/utf16.h"
#include "device/windows/hid_api.h"

namespace {

// Destroys the list at every end of the walk.
class CDeviceInfoList {
public:
    explicit CDeviceInfoList(HDEVINFO list) : m_List(list) {}
    ~CDeviceInfoList() {
        if (m_List != INVALID_HANDLE_VALUE) {
            ::SetupDiDestroyDeviceInfoList(m_List);
        }
    }
    CDeviceInfoList(const CDeviceInfoList&) = delete;
    CDeviceInfoList& operator=(const CDeviceInfoList&) = delete;

    HDEVINFO Get() const { return m_List; }

private:
    HDEVINFO m_List;
};

// The interface's path. `record` is kept from one interface to the next and only ever grows, so
// a walk allocates about once; its words keep the record's DWORD aligned.
std::optional<std::wstring> InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA& data,
                                          std::vector<DWORD>& record) {
    for (int query = 0; query < WINHID_PATH_QUERIES; ++query) {
        const DWORD size = static_cast<DWORD>(record.size() * sizeof(DWORD));
        auto* detail = record.empty()
                           ? nullptr
                           : reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(record.data());
        if (detail != nullptr) {
            // The size of the fixed part, not of the whole record: SetupAPI checks it against
            // its own idea of the structure.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        }
        DWORD required = 0;
        if (::SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, &required, nullptr)) {
            return std::wstring(detail->DevicePath);
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || required <= size) {
            return std::nullopt;
        }
        record.assign((required + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    }
    return std::nullopt;
}

bool ParseHex4(const std::string& text, size_t at, uint16_t& value) {
    if (at + 4 > text.size()) {
        return false;
    }
    uint16_t parsed = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) {
            return false;
        }
        const int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        parsed = static_cast<uint16_t>(parsed * 16 + digit);
    }
    value = parsed;
    return true;
}

}  // namespace

bool ParseUsbIdsFromPath(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
    std::string lower(path);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t vid = lower.find("#vid_");
    if (vid == std::string::npos) {
        return false;
    }
    const size_t pid = vid + 9;  // "#vid_" and four digits
    uint16_t vendor = 0;
    uint16_t product = 0;
    if (!ParseHex4(lower, vid + 5, vendor) || lower.compare(pid, 5, "&pid_") != 0 ||
        !ParseHex4(lower, pid + 5, product)) {
        return false;
    }
    // A fifth digit would make it some other number than the 16-bit ID.
    const size_t after = pid + 9;
    if (after < lower.size() && std::isxdigit(static_cast<unsigned char>(lower[after]))) {
        return false;
    }
    vendorId = vendor;
    productId = product;
    return true;
}

std::vector<HidInterfaceInfo> EnumerateWinHid() {
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    CDeviceInfoList list(
        ::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    std::vector<HidInterfaceInfo> interfaces;
    if (list.Get() == INVALID_HANDLE_VALUE) {
        return interfaces;
    }
    std::vector<DWORD> record;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        // ERROR_NO_MORE_ITEMS ends the walk; so does any other failure, which would only come
        // again for the next index.
        if (!::SetupDiEnumDeviceInterfaces(list.Get(), nullptr, &hidClass, index, &data)) {
            break;
        }
        const std::optional<std::wstring> path = InterfacePath(list.Get(), data, record);
        if (!path || path->empty()) {
            continue;
        }
        HidInterfaceInfo info;
        info.path = WideToUtf8(*path);
        info.idsKnown = ParseUsbIdsFromPath(info.path, info.vendorId, info.productId);
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}
