#include "cli/update_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "text/texts.h"
#include "base/utf8_path.h"
#include "cli/connected_controller.h"
#include "cli/device_choice.h"
#include "cli/dialog_session.h"
#include "cli/exit_status.h"
#include "cli/guidance_text.h"
#include "cli/image_plan.h"
#include "cli/process_setup.h"
#include "cli/simulated_check.h"
#include "cli/update_end_sentence.h"
#include "device/hid_platform.h"
#include "image/image_load.h"

namespace {

// After an update of a simulated controller: what it holds, printed, and whether that is the
// image completely.
bool ReportSimulatedController(const DeviceChoice& choice, const std::string& imagePath,
                               std::shared_ptr<const std::vector<uint8_t>> updaterImage) {
    if (choice.kind != DeviceKind::Simulated) {
        return false;
    }
    const SimulatedCheck check = CheckSimulatedController(choice.sim, imagePath, std::move(updaterImage));
    if (!check.checked && check.sentence.empty()) {
        return false;
    }
    std::printf("%s\n", check.sentence.c_str());
    std::fflush(stdout);
    return check.holds;
}

}  // namespace

int RunUpdateCommand(const CommandContext& context, const std::string& imagePath, bool assumeYes) {
    std::string error;
    std::optional<DeviceChoice> choice = ChooseDevice(context.common.device, &error);
    if (!choice) {
        PrintError(error);
        return EXIT_STATUS_USAGE;
    }
    // Checked before anything is sent, the way the update itself reads it (a FIFO or a device
    // is refused without being opened for a read that could wait for ever): inside the update, a
    // file that cannot be read would end it without a word of why.
    ImagePlan plan;
    {
        const ImageLoad load = LoadImageFile(imagePath);
        if (!load.Ok()) {
            PrintError(ImageLoadSentence(load, imagePath));
            return EXIT_STATUS_FAILED;
        }
        // The dialog would refuse such an image only after its confirmation had shown the
        // versions in the file's first bytes, whatever they are. Refused here, as inspect refuses
        // it: an image that no row takes before the controller is even looked for, one this
        // controller's protocol does not take once the search has said which it is, and in both
        // cases before the click. The bytes go at the end of this block: the dialog reads the
        // file itself, and an image of 64 MiB is not held twice.
        plan = PlanImageBytes(*load.bytes);
    }
    if (const std::string refusal = ImageRefusal(plan, ImageProtocol::Any); !refusal.empty()) {
        PrintError(ImageRefusalSentence(imagePath, refusal));
        return EXIT_STATUS_FAILED;
    }

    ConsoleViewOptions viewOptions;
    viewOptions.out = stdout;
    viewOptions.progressBar = IsTerminal(STDOUT_FILENO);
    viewOptions.confirm = assumeYes                  ? ConfirmMode::Yes
                          : IsTerminal(STDIN_FILENO) ? ConfirmMode::Ask
                                                     : ConfirmMode::Cancel;
    viewOptions.promptFd = STDIN_FILENO;
    viewOptions.fileChoice = AbsoluteUtf8Path(imagePath);

    CDialogSession session(choice->platform, context.transcript, viewOptions);
    if (!session.Start() && !session.WaitForArrival(context.common.waitSeconds)) {
        if (session.Interrupted()) {
            PrintError("Interrupted before the update started.");
            return EXIT_STATUS_FAILED;
        }
        PrintNoController(*choice);
        return EXIT_STATUS_NO_DEVICE;
    }
    const ConnectedController controller = DescribeConnected(session.Dialog());
    if (session.Interrupted()) {
        PrintError("Interrupted before the update started.");
        return EXIT_STATUS_FAILED;
    }
    // The window would leave its button disabled: only a failed information query does that.
    if (!session.View().ButtonEnabled()) {
        PrintError("The update cannot start: the controller at " + controller.path +
                   " did not answer the information query.");
        return EXIT_STATUS_FAILED;
    }
    std::printf("Controller: %s\n", ControllerSummary(controller).c_str());
    const CUpdateDlg& started = session.Dialog();
    std::printf("Firmware: %s\n", DeviceVersionSummary(controller, started.Identity().version.load(),
                                                        started.Identity().versionKnown.load())
                                       .c_str());
    // Nobody would see the confirmation or the progress (`| head` that has gone): nothing is sent.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        PrintError("The update did not start: its output was closed.");
        return EXIT_STATUS_FAILED;
    }

    const std::string refusal =
        ImageRefusal(plan, controller.row == 3 ? ImageProtocol::Block : ImageProtocol::Framed);
    if (!refusal.empty()) {
        PrintError(ImageRefusalSentence(imagePath, refusal));
        return EXIT_STATUS_FAILED;
    }

    // The confirmation shows both versions as numbers; one that would not be an upgrade is also
    // said in words, from the words the dialog compares when it asks.
    if (!plan.scan.leading.empty()) {
        const uint32_t imageVersion = plan.scan.leading.front().header.dwVersion;
        session.View().SetConfirmationNote([&started, imageVersion] {
            return ImageVersionNote(imageVersion, started.Identity().version.load(),
                                    started.Identity().versionKnown.load());
        });
    }
    const UpdateOutcome outcome = session.RunUpdate();
    CUpdateDlg& dlg = session.Dialog();
    // What the simulated controller holds is news only once part of the image went to it: after
    // a cancelled confirmation it would only say that it holds nothing. A success shown without
    // that would be the updater's fault, and the verdict then says what the controller holds.
    const bool simulatedHolds =
        (dlg.ControllerTouched() || outcome == UpdateOutcome::Succeeded) &&
        ReportSimulatedController(*choice, imagePath, dlg.Image());
    if (outcome == UpdateOutcome::Succeeded) {
        if (choice->kind == DeviceKind::Simulated && !simulatedHolds) {
            // The simulated controller is the oracle: success over an image it does not hold
            // is a fault of the updater, and a script must not take it for a success.
            PrintError("The update reported success, but the simulated controller does not hold "
                       "the image.");
            return EXIT_STATUS_FAILED;
        }
        return EXIT_STATUS_OK;
    }
    const FailedUpdateReport report = ReportFailedUpdate(outcome, dlg, controller.path);
    PrintError(report.sentence);
    if (!report.guidance.empty()) {
        PrintGuidance({report.guidance});
    }
    if (report.resetHint) {
        std::fprintf(stderr, "%s\n", LoadText(TXT_RESET_HINT).c_str());
    }
    return EXIT_STATUS_FAILED;
}
