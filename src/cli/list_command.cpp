/*
 * Lists the supported controllers of the platform that the --device choice leads to, as lines of
 * text or as one JSON array. The choice comes first, and a bad one ends the command as a usage
 * error before anything is listed. The exit status then depends only on whether the list is empty:
 * a controller that cannot be opened still counts as found.
 */
#include "cli/json_output.h"
#include "cli/list_command.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "device/controller_listing.h"
#include "cli/device_choice.h"
#include "cli/exit_status.h"
#include "cli/guidance_text.h"

namespace {

// Every entry has the same keys in the same order; "error" and "fix" stay null unless the
// controller cannot be opened, and "fix" also when no remedy is known.
nlohmann::ordered_json ToJson(const ListedController& listed) {
    nlohmann::ordered_json entry = {
        {"path", listed.path},
        {"row", listed.row},
        {"report_mode", listed.reportMode},
        {"protocol", ProtocolName(listed.row)},
        {"vendor_id", listed.vendorId},
        {"product_id", listed.productId},
        {"accessible", listed.Accessible()},
        {"error", nullptr},
        {"fix", nullptr},
    };
    if (!listed.Accessible()) {
        entry["error"] = HidErrorName(listed.openError);
        if (!listed.fix.empty()) {
            entry["fix"] = listed.fix;
        }
    }
    return entry;
}

void PrintLine(const ListedController& listed) {
    std::printf("%s  row %d  report mode %u  %s protocol  %04x:%04x", listed.path.c_str(),
                listed.row, listed.reportMode, ProtocolName(listed.row), listed.vendorId,
                listed.productId);
    if (!listed.Accessible()) {
        // The colon appears only with a fix, so a line without one ends at the closing bracket.
        std::printf("  cannot be opened (%s)%s%s", HidErrorName(listed.openError),
                    listed.fix.empty() ? "" : ": ", listed.fix.c_str());
    }
    std::printf("\n");
}

}  // namespace

int RunListCommand(const CommandContext& context, bool json) {
    std::string error;
    const std::optional<DeviceChoice> choice = ChooseDevice(context.common.device, &error);
    if (!choice) {
        PrintError(error);
        return EXIT_STATUS_USAGE;
    }
    const std::vector<ListedController> listed = ListSupportedControllers(*choice->platform);
    if (json) {
        // Made an array explicitly: a default JSON value is null, and an empty list would print as
        // "null" instead of "[]".
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const ListedController& entry : listed) {
            array.push_back(ToJson(entry));
        }
        std::printf("%s\n", JsonOutputText(array).c_str());
    } else {
        for (const ListedController& entry : listed) {
            PrintLine(entry);
        }
    }
    std::fflush(stdout);
    // Reached after the output, so with --json a script gets its "[]" as well as the failing
    // status.
    if (listed.empty()) {
        PrintError(choice->kind == DeviceKind::Path
                       ? "No supported controller at " + choice->text + "."
                       : std::string("No supported controller found."));
        // Advice for missing hardware does not apply to a simulated controller.
        if (choice->kind != DeviceKind::Simulated) {
            PrintGuidance({NothingListedGuidance()});
        }
        return EXIT_STATUS_NO_DEVICE;
    }
    return EXIT_STATUS_OK;
}
