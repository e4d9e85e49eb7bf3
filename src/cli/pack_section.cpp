/*
 * Turns one section description into a PackSection by cutting items off the front at each comma.
 * The first fault ends the parse with its own sentence. Required keys are checked only after the
 * whole text is consumed, so the keys may come in any order.
 */
#include "cli/pack_section.h"

#include <set>

#include "cli/number_text.h"

std::optional<PackSection> ParsePackSection(std::string_view text, std::string* error) {
    auto fail = [&](std::string message) -> std::optional<PackSection> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    PackSection section;
    std::set<std::string, std::less<>> seen;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // One trailing comma leaves an empty rest and ends the loop, but an empty item in the
        // middle, as in version=105,,area=2, has no equals sign and is refused.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // Only the first equals sign splits, so payload=a=b.bin names the file a=b.bin.
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            return fail("Section item '" + std::string(item) + "' is not key=value.");
        }
        const std::string key(item.substr(0, equals));
        const std::string_view value = item.substr(equals + 1);
        if (!seen.insert(key).second) {
            return fail("Section key '" + key + "' is given twice.");
        }
        if (key == "payload") {
            if (value.empty()) {
                return fail("Section key 'payload' needs a file name.");
            }
            section.payloadPath = std::string(value);
            continue;
        }
        // The area is stored in 16 bits: 65535 is taken and 65536 refused, so the cast below loses
        // nothing.
        const uint32_t maximum = key == "area" ? 0xFFFF : UINT32_MAX;
        if (key != "version" && key != "address" && key != "area" && key != "length") {
            return fail("Unknown section key '" + key +
                        "': use payload, version, address, area or length.");
        }
        const std::optional<uint32_t> number = ParseNumberText(value, maximum);
        if (!number) {
            return fail("Section key '" + key + "' takes a number up to " +
                        std::to_string(maximum) + " (decimal, or hexadecimal with 0x), not '" +
                        std::string(value) + "'.");
        }
        if (key == "version") {
            section.version = *number;
        } else if (key == "address") {
            section.address = *number;
        } else if (key == "area") {
            section.targetArea = static_cast<uint16_t>(*number);
        } else {
            section.length = *number;
        }
    }
    // The set of seen keys tells presence, not the value: version=0 is accepted, though 0 is also
    // the field's default.
    if (!seen.count("payload")) {
        return fail("A section needs payload=FILE.");
    }
    if (!seen.count("version")) {
        return fail("A section needs version=WORD (for example version=105 for 1.05).");
    }
    return section;
}
