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
#include "cli/readable_file.h"
#include "device/hid_platform.h"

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
    // Checked before anything is sent: inside the update, a file that cannot be opened would end
    // it as a cancelled file dialog does, without a word.
    const std::string unreadable = UnreadableFileSentence(imagePath, "image file");
    if (!unreadable.empty()) {
        PrintError(unreadable);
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

    switch (session.RunUpdate()) {
        case UpdateOutcome::Succeeded:
            return EXIT_STATUS_OK;
        case UpdateOutcome::NotStarted:
            PrintError("The controller at " + controller.path + " could not be opened (" +
                       HidErrorName(session.Dialog().m_Hid.LastOpenError()) + ").");
            return EXIT_STATUS_FAILED;
        case UpdateOutcome::Cancelled:
            PrintError("The update was cancelled.");
            return EXIT_STATUS_FAILED;
        case UpdateOutcome::Interrupted:
            PrintError("The update was interrupted.");
            std::fprintf(stderr, "%s\n", LoadText(TXT_RESET_HINT).c_str());
            return EXIT_STATUS_FAILED;
        case UpdateOutcome::Failed:
            break;
    }
    PrintError("The firmware update did not finish.");
    return EXIT_STATUS_FAILED;
}
