#include "device/linux/hidraw_enumerator.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view kNodePrefix = "hidraw";
constexpr std::string_view kHidIdKey = "HID_ID=";

// N of "hidrawN"; nullopt for any other name.
std::optional<unsigned long> NodeNumber(std::string_view name) {
    if (name.size() <= kNodePrefix.size() || !name.starts_with(kNodePrefix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(kNodePrefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// One field of HID_ID: 1 to 8 hexadecimal digits, nothing else (from_chars alone would take a
// sign or stop early at a stray character).
std::optional<uint32_t> HexField(std::string_view field) {
    if (field.empty() || field.size() > 8 || !std::all_of(field.begin(), field.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        })) {
        return std::nullopt;
    }
    uint32_t value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value, 16);
    return value;
}

// "bus:vendor:product" -> vendor and product; info is left alone when the value is malformed.
void ParseHidId(std::string_view value, HidInterfaceInfo& info) {
    const size_t first = value.find(':');
    if (first == std::string_view::npos) {
        return;
    }
    const size_t second = value.find(':', first + 1);
    if (second == std::string_view::npos) {
        return;
    }
    const auto bus = HexField(value.substr(0, first));
    const auto vendor = HexField(value.substr(first + 1, second - first - 1));
    const auto product = HexField(value.substr(second + 1));
    if (!bus || !vendor || !product) {
        return;
    }
    info.vendorId = static_cast<uint16_t>(*vendor & 0xFFFF);
    info.productId = static_cast<uint16_t>(*product & 0xFFFF);
    info.idsKnown = true;
}

void ReadIds(const std::filesystem::path& uevent, HidInterfaceInfo& info) {
    std::ifstream in(uevent);
    std::string line;
    while (std::getline(in, line)) {
        if (std::string_view(line).starts_with(kHidIdKey)) {
            ParseHidId(std::string_view(line).substr(kHidIdKey.size()), info);
            return;  // the kernel writes one HID_ID line; a second would not be trusted either
        }
    }
}

}  // namespace

std::vector<HidInterfaceInfo> EnumerateHidraw(const std::string& sysfsRoot,
                                              const std::string& devRoot) {
    const std::filesystem::path classDir = std::filesystem::path(sysfsRoot) / "class" / "hidraw";
    struct Found {
        unsigned long number;
        std::string name;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(classDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (const auto number = NodeNumber(name)) {
            found.push_back({*number, std::move(name)});
        }
    }
    // The name breaks ties ("hidraw07" and "hidraw7"), which the kernel never makes but a test
    // tree could: the order stays the same from one listing to the next.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });

    std::vector<HidInterfaceInfo> interfaces;
    interfaces.reserve(found.size());
    for (const Found& entry : found) {
        HidInterfaceInfo info;
        info.path = (std::filesystem::path(devRoot) / entry.name).string();
        ReadIds(classDir / entry.name / "device" / "uevent", info);
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}
