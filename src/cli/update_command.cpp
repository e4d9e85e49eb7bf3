#include "cli/update_command.h"

#include <unistd.h>

#include <chrono>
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
#include "cli/json_output.h"
#include "cli/process_setup.h"
#include "cli/update_result.h"
#include "device/hid_platform.h"
#include "image/image_load.h"

namespace {

// What the command learns on its way, and how it ends: the sentence on standard error (with the
// reset hint where it applies) and, with --json, the one object on standard output.
class CSingleUpdate {
public:
    CSingleUpdate(const CommandContext& context, const std::string& imagePath, bool json)
        : m_Device(context.common.device), m_ImagePath(imagePath), m_Json(json) {}

    LaneResult& Result() { return m_Result; }
    // Where the lines and progress go: standard error with --json, which keeps standard output
    // for the object.
    std::FILE* Out() const { return m_Json ? stderr : stdout; }

    // Ends before the update ran: `outcome` with `sentence`.
    int EndEarly(LaneOutcome outcome, const std::string& sentence, bool interrupted = false) {
        m_Result.outcome = outcome;
        m_Result.sentence = sentence;
        m_Result.interrupted = interrupted;
        return End();
    }

    // No controller was found: the sentence, and what to try.
    int EndWithoutController(const DeviceChoice& choice) {
        NoControllerText text = DescribeNoControllerText(choice);
        m_Guidance = std::move(text.guidance);
        return EndEarly(LaneOutcome::NotFound, text.sentence);
    }

    int End() {
        const int status = UpdateExitStatus(m_Result);
        if (!m_Result.sentence.empty()) {
            PrintError(m_Result.sentence);
        }
        if (!m_Result.guidance.empty()) {
            m_Guidance.insert(m_Guidance.begin(), m_Result.guidance);
        }
        if (!m_Guidance.empty()) {
            PrintGuidance(m_Guidance);
        }
        if (m_Result.resetHint) {
            std::fprintf(stderr, "%s\n", LoadText(TXT_RESET_HINT).c_str());
        }
        if (m_Json) {
            // One controller's element of the summary of several, with the image beside it.
            nlohmann::ordered_json object;
            object["image"] = m_ImagePath;
            object.update(UpdateResultJson(m_Result, 1, m_Device));
            object["exit_status"] = status;
            object["error"] = m_Result.sentence.empty() ? nlohmann::ordered_json(nullptr)
                                                        : nlohmann::ordered_json(m_Result.sentence);
            PrintJson(object);
        }
        return status;
    }

private:
    std::string m_Device;
    std::string m_ImagePath;
    bool m_Json;
    LaneResult m_Result;
    std::vector<std::string> m_Guidance;  // lines after the sentence on what to try
};

}  // namespace

int RunUpdateCommand(const CommandContext& context, const std::string& imagePath, bool assumeYes,
                     bool json) {
    std::string error;
    std::optional<DeviceChoice> choice = ChooseDevice(context.common.device, &error);
    if (!choice) {
        PrintError(error);
        return EXIT_STATUS_USAGE;
    }
    const CReplayVerdictAtEnd replayVerdict(*choice);
    CSingleUpdate update(context, imagePath, json);
    std::FILE* const out = update.Out();
    // Checked before anything is sent, the way the update itself reads it (a FIFO or a device
    // is refused without being opened for a read that could wait for ever): inside the update, a
    // file that cannot be read would end it without a word of why.
    ImagePlan plan;
    {
        const ImageLoad load = LoadImageFile(imagePath);
        if (!load.Ok()) {
            return update.EndEarly(LaneOutcome::Refused, ImageLoadSentence(load, imagePath));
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
        return update.EndEarly(LaneOutcome::Refused, ImageRefusalSentence(imagePath, refusal));
    }

    ConsoleViewOptions viewOptions;
    viewOptions.out = out;
    viewOptions.progressBar = IsTerminal(out == stdout ? STDOUT_FILENO : STDERR_FILENO);
    viewOptions.confirm = assumeYes                  ? ConfirmMode::Yes
                          : IsTerminal(STDIN_FILENO) ? ConfirmMode::Ask
                                                     : ConfirmMode::Cancel;
    viewOptions.promptFd = STDIN_FILENO;
    viewOptions.fileChoice = AbsoluteUtf8Path(imagePath);

    CDialogSession session(choice->platform, context.transcript, viewOptions);
    if (!session.Start() && !session.WaitForArrival(context.common.waitSeconds)) {
        if (session.Interrupted()) {
            return update.EndEarly(LaneOutcome::NotReady, "Interrupted before the update started.",
                                   session.SignalArrived());
        }
        return update.EndWithoutController(*choice);
    }
    LaneResult& result = update.Result();
    RecordStartUp(session.Dialog(), &result);
    if (session.Interrupted()) {
        return update.EndEarly(LaneOutcome::NotReady, "Interrupted before the update started.",
                               session.SignalArrived());
    }
    const ConnectedController& controller = result.controller;
    // The window would leave its button disabled: only a failed information query does that.
    if (!session.View().ButtonEnabled()) {
        return update.EndEarly(LaneOutcome::NotReady,
                               "The update cannot start: the controller at " + controller.path +
                                   " did not answer the information query.");
    }
    std::fprintf(out, "Controller: %s\n", ControllerSummary(controller).c_str());
    std::fprintf(out, "Firmware: %s\n", result.versionText.c_str());
    // Nobody would see the confirmation or the progress (`| head` that has gone): nothing is sent.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        return update.EndEarly(LaneOutcome::NotReady,
                               "The update did not start: its output was closed.");
    }

    const std::string refusal =
        ImageRefusal(plan, controller.row == 3 ? ImageProtocol::Block : ImageProtocol::Framed);
    if (!refusal.empty()) {
        return update.EndEarly(LaneOutcome::Refused, ImageRefusalSentence(imagePath, refusal));
    }

    // The confirmation shows both versions as numbers; one that would not be an upgrade is also
    // said in words, from the words the dialog compares when it asks.
    if (!plan.scan.leading.empty()) {
        const CUpdateDlg& dlg = session.Dialog();
        const uint32_t imageVersion = plan.scan.leading.front().header.dwVersion;
        session.View().SetConfirmationNote([&dlg, imageVersion] {
            return ImageVersionNote(imageVersion, dlg.Identity().version.load(),
                                    dlg.Identity().versionKnown.load());
        });
    }
    const auto started = std::chrono::steady_clock::now();
    const UpdateOutcome outcome = session.RunUpdate();
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordUpdateEnd(outcome, session.Dialog(),
                    choice->kind == DeviceKind::Simulated ? &choice->sim : nullptr, imagePath,
                    &result);
    result.interrupted = session.SignalArrived();
    if (!result.simulatedCheck.empty()) {
        std::fprintf(out, "%s\n", result.simulatedCheck.c_str());
        std::fflush(out);
    }
    return update.End();
}
