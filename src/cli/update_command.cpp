#include "cli/update_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/dialog_state.h"
#include "app/texts.h"
#include "cli/connected_controller.h"
#include "cli/device_choice.h"
#include "cli/dialog_session.h"
#include "cli/exit_status.h"
#include "cli/update_end_sentence.h"
#include "device/hid_platform.h"
#include "image/image_load.h"

namespace {

// The file dialog hands back a full path, and the dialog keeps it as the image's name.
std::string FullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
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
    const ImageLoad load = LoadImageFile(imagePath);
    if (!load.Ok()) {
        PrintError(ImageLoadSentence(load, imagePath));
        return EXIT_STATUS_FAILED;
    }

    ConsoleViewOptions viewOptions;
    viewOptions.out = stdout;
    viewOptions.progressBar = isatty(STDOUT_FILENO) != 0;
    viewOptions.confirm = assumeYes                 ? ConfirmMode::Yes
                          : isatty(STDIN_FILENO) != 0 ? ConfirmMode::Ask
                                                      : ConfirmMode::Cancel;
    viewOptions.promptFd = STDIN_FILENO;
    viewOptions.fileChoice = FullPath(imagePath);

    CDialogSession session(choice->platform, context.transcript, viewOptions);
    if (!session.Start()) {
        PrintError(NoControllerSentence(*choice));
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
    std::printf("Firmware: %s\n", DeviceVersionSummary(controller, g_DevVersion.load()).c_str());
    std::fflush(stdout);

    const UpdateOutcome outcome = session.RunUpdate();
    CUpdateDlg& dlg = session.Dialog();
    if (outcome == UpdateOutcome::Succeeded) {
        return EXIT_STATUS_OK;
    }
    if (outcome == UpdateOutcome::NotStarted && dlg.LastUpdateEnd() != UpdateEnd::InUse) {
        PrintError("The controller at " + controller.path + " could not be opened (" +
                   HidErrorName(dlg.m_Hid.LastOpenError()) + ").");
        return EXIT_STATUS_FAILED;
    }
    UpdateEnd end = dlg.LastUpdateEnd();
    // Ctrl-C that cut the link makes the worker end as if the controller had gone.
    if (outcome == UpdateOutcome::Interrupted) {
        end = UpdateEnd::Stopped;
    }
    PrintError(UpdateEndSentence(end, controller.path));
    if (UpdateEndNeedsResetHint(end, dlg.ControllerTouched())) {
        std::fprintf(stderr, "%s\n", LoadText(TXT_RESET_HINT).c_str());
    }
    return EXIT_STATUS_FAILED;
}
