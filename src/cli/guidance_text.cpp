/*
 * Supplies the lines that follow a bare sentence. Each boot-mode line wraps the one instruction
 * taken from the loaded interface text, so a change of that text reaches them all. The version
 * note ranks two version words and compares the ranks. These functions build strings;
 * PrintGuidance alone prints.
 */
#include "cli/guidance_text.h"

#include <cctype>
#include <cstdio>

#include "device/controller_listing.h"
#include "image/firmware_header.h"
#include "text/texts.h"

namespace {

// Where a version stands among others: the number, then a beta before the release (beta 0).
uint64_t VersionRank(uint32_t version) {
    const uint64_t beta = version >> 16;
    // The number sits above a 17-bit field, so it decides first; a release takes 0x10000, just
    // above the largest beta, 0xFFFF. Word 0x00030105 gives 0x0105 << 17 | 3, while 0x00000105
    // gives 0x0105 << 17 | 0x10000 and ranks higher. The result can need 33 bits, hence the 64-bit
    // type.
    return (static_cast<uint64_t>(version & 0xFFFF) << 17) | (beta == 0 ? 0x10000 : beta);
}

}  // namespace

std::string BootModeInstruction() {
    const std::string instructions = LoadText(TXT_INSTRUCTIONS);
    std::string first = instructions.substr(0, instructions.find_first_of("\r\n"));
    // "1. ": the window numbers its steps; the command line has only this one.
    size_t digits = 0;
    while (digits < first.size() && std::isdigit(static_cast<unsigned char>(first[digits]))) {
        ++digits;
    }
    // Digits alone are not enough: a text that merely starts with a number keeps it, while "1.
    // Hold" loses three characters.
    if (digits > 0 && first.compare(digits, 2, ". ") == 0) {
        first.erase(0, digits + 2);
    }
    return first;
}

std::string BootModeGuidance() {
    return "To put it in boot mode: " + BootModeInstruction();
}

std::string NothingListedGuidance() {
    return "To connect it in boot mode: " + BootModeInstruction();
}

std::vector<std::string> NoControllerGuidance() {
    return {
        NothingListedGuidance(),
        "To see which controllers are present, also those that cannot be opened: tolvex-cli list",
        std::string("On Linux a controller that is present but cannot be opened needs the udev "
                    "rule ") +
            UDEV_RULE_PATH + " (the package installs it); unplug and replug it afterwards.",
    };
}

std::string ImageVersionNote(uint32_t imageVersion, uint32_t deviceVersion,
                             bool deviceVersionKnown) {
    if (!deviceVersionKnown || deviceVersion == DEV_VERSION_NONE) {
        return {};
    }
    const uint64_t image = VersionRank(imageVersion);
    const uint64_t device = VersionRank(deviceVersion);
    if (image < device) {
        return "The image is older than the controller's firmware.";
    }
    if (image == device) {
        return "The image is the same as the controller's firmware.";
    }
    return {};
}

void PrintGuidance(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}
