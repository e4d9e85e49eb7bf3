#include "cli/device_choice.h"

#include <cstdio>
#include <utility>

#include "device/controller_listing.h"
#include "cli/command_context.h"
#include "cli/guidance_text.h"
#include "cli/single_path_platform.h"
#include "device/hid_platform_factory.h"

std::optional<DeviceChoice> ChooseDevice(const std::string& text, std::string* error) {
    DeviceChoice choice;
    choice.text = text;
    if (text.empty()) {
        if (error) {
            *error = "--device needs a value: auto, a hidraw path, sim:row1/2/3 or replay:FILE.";
        }
        return std::nullopt;
    }
    if (IsSimDeviceName(text)) {
        const std::optional<SimDeviceSetup> simulated = ParseSimDeviceSetup(text, error);
        if (!simulated) {
            return std::nullopt;
        }
        choice.kind = DeviceKind::Simulated;
        choice.sim = CreateSimDevice(*simulated);
        choice.platform = std::make_shared<CLinkGate>(choice.sim.platform);
        return choice;
    }
    if (IsReplayDeviceName(text)) {
        std::optional<SimReplayDevice> replay = CreateSimReplayDevice(text, error);
        if (!replay) {
            return std::nullopt;
        }
        choice.kind = DeviceKind::Simulated;
        choice.sim.platform = std::move(replay->platform);
        choice.sim.replay = std::move(replay->model);
        choice.platform = std::make_shared<CLinkGate>(choice.sim.platform);
        return choice;
    }
    if (text == DEVICE_AUTO) {
        choice.kind = DeviceKind::Auto;
        choice.platform = std::make_shared<CLinkGate>(CreateSystemHidPlatform());
        return choice;
    }
    choice.kind = DeviceKind::Path;
    choice.platform = std::make_shared<CLinkGate>(
        std::make_shared<CSinglePathPlatform>(CreateSystemHidPlatform(), text));
    return choice;
}

namespace {

// The sentence, and whether it only says that nothing was there.
std::pair<std::string, bool> DescribeNoController(const DeviceChoice& choice) {
    // A controller the search passed over because it could not be opened is the usual reason on
    // a fresh system: say which one and what fixes it, rather than only "none found".
    for (const ListedController& listed : ListSupportedControllers(*choice.platform)) {
        if (!listed.Accessible()) {
            return {"The controller at " + listed.path + " cannot be opened (" +
                        HidErrorName(listed.openError) + ")" +
                        (listed.fix.empty() ? std::string(".") : ": " + listed.fix),
                    false};
        }
    }
    if (choice.kind == DeviceKind::Path) {
        return {"No supported controller at " + choice.text + ".", true};
    }
    return {"No supported controller found.", true};
}

}  // namespace

NoControllerText DescribeNoControllerText(const DeviceChoice& choice) {
    auto [sentence, nothingThere] = DescribeNoController(choice);
    NoControllerText text{std::move(sentence), {}};
    // A simulated controller is either there or named wrongly: nothing to plug in or allow.
    if (nothingThere && choice.kind != DeviceKind::Simulated) {
        text.guidance = NoControllerGuidance();
    }
    return text;
}

void PrintNoController(const DeviceChoice& choice) {
    const NoControllerText text = DescribeNoControllerText(choice);
    PrintError(text.sentence);
    if (!text.guidance.empty()) {
        PrintGuidance(text.guidance);
    }
}

CReplayVerdictAtEnd::~CReplayVerdictAtEnd() {
    if (m_Replay) {
        std::fprintf(stderr, "%s\n", m_Replay->Verdict().c_str());
    }
}
