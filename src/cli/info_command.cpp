/*
 * Runs the dialog's start-up in a console session, then reads what it left in the dialog and
 * prints it as text or JSON. One JSON object is filled as facts become known, and every failure
 * after the session exists goes through one helper that prints what the object holds so far. The
 * checks after a controller is found run from the more specific causes to the plain missing
 * answer, so their order decides which sentence the user gets.
 */
#include "cli/json_output.h"
#include "cli/info_command.h"

#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "image/firmware_header.h"
#include "app/update_dlg.h"
#include "cli/connected_controller.h"
#include "device/controller_listing.h"
#include "cli/device_choice.h"
#include "cli/dialog_session.h"
#include "cli/exit_status.h"
#include "cli/guidance_text.h"
#include "cli/process_setup.h"
#include "image/firmware_header.h"

namespace {

// As the caption shows it: a record without a revision reads r0.
uint16_t ShownRevision(const CUpdateDlg& dlg) {
    const uint16_t revision = dlg.BlockInfo()[0].Revision();
    return revision == 0xFFFF ? 0 : revision;
}

}  // namespace

int RunInfoCommand(const CommandContext& context, bool json) {
    std::string error;
    // A device name that cannot be used ends the command before the JSON object exists, so even
    // with --json only the sentence is printed.
    std::optional<DeviceChoice> choice = ChooseDevice(context.common.device, &error);
    if (!choice) {
        PrintError(error);
        return EXIT_STATUS_USAGE;
    }
    // Declared before the session, so its destructor runs after the session's on every return
    // below.
    const CReplayVerdictAtEnd replayVerdict(*choice);
    ConsoleViewOptions viewOptions;
    // Message boxes of the start-up ("Get gamepad info error") must not spoil the JSON.
    viewOptions.out = json ? stderr : stdout;
    // A silent controller's wait is counted in place on a terminal.
    viewOptions.progressBar = IsTerminal(json ? STDERR_FILENO : STDOUT_FILENO);
    CDialogSession session(choice->platform, context.transcript, viewOptions);
    // The fields of what is known of the controller, null until known; the sentence of a failure
    // goes to standard error, and beside them for a script.
    nlohmann::ordered_json info = {
        {"path", nullptr},         {"row", nullptr},     {"report_mode", nullptr},
        {"protocol", nullptr},     {"caption", nullptr}, {"version_word", nullptr},
        {"version", nullptr},
    };
    // Captures info by reference: the JSON carries the fields set up to the moment of the failure,
    // and null for the rest.
    auto fail = [&](int status, const std::string& sentence) {
        PrintError(sentence);
        if (json) {
            info["error"] = sentence;
            PrintJson(info);
        }
        return status;
    };
    const char* const interrupted = "Interrupted.";
    // WaitForArrival runs only when Start returns false; true from either leads on to the dialog.
    if (!session.Start() && !session.WaitForArrival(context.common.waitSeconds)) {
        if (session.Interrupted()) {
            // An interruption without a signal is a closed output, which counts as a plain
            // failure: status 1, not 5.
            return fail(session.SignalArrived() ? EXIT_STATUS_INTERRUPTED : EXIT_STATUS_FAILED,
                        interrupted);
        }
        const NoControllerText text = DescribeNoControllerText(*choice);
        const int status = fail(EXIT_STATUS_NO_DEVICE, text.sentence);
        // The guidance goes to standard error only; the JSON, already printed by now, holds just
        // the sentence.
        if (!text.guidance.empty()) {
            PrintGuidance(text.guidance);
        }
        return status;
    }
    CUpdateDlg& dlg = session.Dialog();
    const ConnectedController controller = DescribeConnected(dlg);
    const uint32_t version = dlg.Identity().version.load();
    // Set before the checks below, so that the JSON of a later failure already names the
    // controller and its protocol.
    info["path"] = controller.path;
    info["row"] = controller.row;
    info["report_mode"] = controller.reportMode;
    info["protocol"] = ProtocolName(controller.row);
    // Comes before the query checks, since an interrupted query can leave the version unknown too
    // and would then be blamed on the controller.
    if (session.Interrupted()) {
        return fail(session.SignalArrived() ? EXIT_STATUS_INTERRUPTED : EXIT_STATUS_FAILED,
                    interrupted);
    }
    const char* const query = controller.row == 3 ? "information" : "version";
    if (controller.VersionQueried() && dlg.QueryFoundControllerInUse()) {
        return fail(EXIT_STATUS_FAILED,
                    "The controller at " + controller.path +
                        " is in use by another program updating it; it was not asked.");
    }
    // Tested before the write error, so a controller that is gone and also failed a write is
    // reported as removed.
    if (controller.VersionQueried() && !dlg.Identity().versionKnown.load() && dlg.Hid().IsDeviceGone()) {
        return fail(EXIT_STATUS_FAILED, "The controller at " + controller.path +
                                            " was removed during the " + query + " query.");
    }
    // A write the system failed (on Linux, usbhid after 5 s) or the device link gave up on: the
    // controller took no report. A wait abandoned by Ctrl-C says nothing about it.
    const int writeError = dlg.Hid().LastWriteError();
    if (controller.VersionQueried() && !dlg.Identity().versionKnown.load() && writeError != 0 &&
        writeError != HID_WRITE_ERROR_ABANDONED) {
        return fail(EXIT_STATUS_FAILED, "The controller at " + controller.path +
                                            " stopped taking reports during the " + query +
                                            " query.");
    }
    if (controller.VersionQueried() && !dlg.Identity().versionKnown.load()) {
        return fail(EXIT_STATUS_FAILED, "The controller at " + controller.path +
                                            " did not answer the " + query + " query.");
    }

    if (json) {
        info["caption"] = session.View().Caption();
        // Past the checks above a queried version is known, so it is not tested again. Without a
        // query both fields stay null, whereas a controller that reports no version gives the text
        // "none"; a script can tell the two apart.
        if (controller.VersionQueried()) {
            info["version_word"] = version;
            info["version"] = version == DEV_VERSION_NONE ? "none" : FormatVersionText(version);
        }
        // These two keys are absent, not null, for other rows, since the initial object does not
        // hold them.
        if (controller.row == 3) {
            info["revision"] = ShownRevision(dlg);
            info["serial"] = {dlg.Identity().devSerial[0], dlg.Identity().devSerial[1], dlg.Identity().devSerial[2]};
        }
        // Success sets the key too, so a script can test error for null instead of for its
        // presence.
        info["error"] = nullptr;
        PrintJson(info);
    } else {
        std::printf("Controller: %s\n", ControllerSummary(controller).c_str());
        std::printf("Firmware: %s\n", DeviceVersionSummary(controller, version, dlg.Identity().versionKnown.load()).c_str());
        if (controller.row == 3) {
            std::printf("Revision: %u\n", ShownRevision(dlg));
            std::printf("Serial: 0x%08x 0x%08x 0x%08x\n", dlg.Identity().devSerial[0], dlg.Identity().devSerial[1],
                        dlg.Identity().devSerial[2]);
        }
        std::fflush(stdout);
    }
    return EXIT_STATUS_OK;
}
