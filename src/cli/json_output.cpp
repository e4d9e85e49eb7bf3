/*
 * Makes JSON text out of values whose strings may hold any bytes. Printing replaces what is not
 * UTF-8, and the hex form keeps what that replacement loses.
 */
#include "cli/json_output.h"

#include <cstdio>

namespace {

bool IsUtf8(const std::string& text) {
    try {
        // The library's own check: the same bytes it would refuse to print.
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace

std::string JsonOutputText(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json JsonBytesUnlessUtf8(const std::string& name) {
    if (IsUtf8(name)) {
        return nullptr;
    }
    // High half first: byte 0xe9 gives "e9". The unsigned loop variable keeps both indexes within
    // 0 to 15.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : name) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

void PrintJson(const nlohmann::ordered_json& value) {
    std::printf("%s\n", JsonOutputText(value).c_str());
    std::fflush(stdout);
}
