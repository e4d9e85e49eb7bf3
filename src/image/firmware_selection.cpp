#include "image/firmware_selection.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/debug_log.h"
#include "base/format_text.h"
#include "base/utf8_path.h"
#include "image/image_load.h"
#include "text/texts.h"

namespace {

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : Utf8FromPath(folder);
}

std::string ConfirmationText(uint32_t imageVersion, uint32_t deviceVersion) {
    const std::string fw = LoadText(TXT_FW);
    const std::string current = LoadText(TXT_CURRENT_IS);
    const double fv = (imageVersion & 0xFFFF) / 100.0;
    const int fb = static_cast<int>(imageVersion >> 16);
    const double dv = (deviceVersion & 0xFFFF) / 100.0;
    const int db = static_cast<int>(deviceVersion >> 16);
    if (fb == 0 && db == 0) {
        return FormatText("%s %.02f %s %.02f\n", fw.c_str(), fv, current.c_str(), dv);
    }
    if (db == 0) {
        return FormatText("%s %.02f beta%d %s %.02f\n", fw.c_str(), fv, fb, current.c_str(), dv);
    }
    if (fb == 0) {
        return FormatText("%s %.02f %s %.02f beta%d\n", fw.c_str(), fv, current.c_str(), dv, db);
    }
    return FormatText("%s %.02f beta%d %s %.02f beta%d\n", fw.c_str(), fv, fb, current.c_str(), dv,
                      db);
}

// The device's version as the confirmation shows it. A controller that reports no version
// (0xFFFFFFFF), or has not answered, shows as 0.00, as the block protocol's information query
// already takes it, rather than as the digits of a word that is no version at all.
uint32_t ConfirmedDeviceVersion(uint32_t version, bool known) {
    return !known || version == DEV_VERSION_NONE ? 0 : version;
}

}  // namespace

std::optional<FirmwareChoice> ChooseFirmware(IUpdateHost& host, uint32_t deviceVersion,
                                             bool deviceVersionKnown,
                                             const FirmwareHeader& previous,
                                             const ImageLoader& loader) {
    IUpdateView& view = host.View();
    const std::string filter = LoadText(TXT_FILE_TYPE) + "(*.dat)|*.dat||";
    const std::optional<std::string> chosen = view.ChooseFile(filter, CurrentFolder());
    if (!chosen) {
        host.EndUpdate(UpdateEnd::Cancelled);
        return std::nullopt;
    }
    FirmwareChoice choice;
    choice.path = *chosen;
    choice.header = previous;

    // Read once, here: the confirmation shows what these bytes say, and these bytes are what
    // the controller gets, whatever happens to the file on disk afterwards.
    const ImageLoad load = loader ? loader(choice.path) : LoadImageFile(choice.path);
    if (!load.Ok()) {
        DebugLogText(ImageLoadSentence(load, choice.path) + "\n");
        host.EndUpdate(UpdateEnd::ImageRefused);
        return choice;
    }
    choice.image = load.bytes;
    const uint64_t fileLength = choice.image->size();
    const uint32_t got =
        static_cast<uint32_t>(std::min<uint64_t>(fileLength, FIRMWARE_HEADER_SIZE));
    // A short file leaves the header bytes it did not fill as they were.
    choice.header.Load(choice.image->data(), got);

    const std::string text = ConfirmationText(
        choice.header.dwVersion, ConfirmedDeviceVersion(deviceVersion, deviceVersionKnown));
    if (view.MessageBox(text, LoadText(TXT_CAPTION), MessageBoxButtons::OkCancel) ==
        MessageBoxAnswer::Cancel) {
        DebugLog("MessageBox == IDCANCEL\n");
        host.EndUpdate(UpdateEnd::Cancelled);
        return choice;
    }
    choice.confirmed = true;
    return choice;
}
