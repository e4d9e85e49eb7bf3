// The user picks an image and confirms it: the file choice, the one read of the file, and the
// confirmation that shows the image's version beside the controller's. What follows a confirmed
// choice (the framed protocol's begin frame, the block protocol's transfer) is the protocol's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_header.h"
#include "image/image_load.h"
#include "session/update_host.h"

struct FirmwareChoice {
    std::string path;  // m_FirmwarePath: as the file choice gave it
    // The image as read once when it was chosen; what the transfer sends. Null when the file
    // could not be used.
    std::shared_ptr<const std::vector<uint8_t>> image;
    FirmwareHeader header;  // m_FileHeader: the first section's header
    bool confirmed = false;  // the user answered OK
};

// Runs the choice and the confirmation through the host's view; records with the host why it
// ended when it did not end confirmed (Cancelled, ImageRefused). Nothing when the choice itself
// was cancelled. `deviceVersion` is shown as 0.00 unless `deviceVersionKnown`. The header read is
// `previous` with as many of its bytes replaced as the file has: a short file leaves the rest as
// the last choice left them.
// `load` reads the chosen file (LoadImageFile when empty).
std::optional<FirmwareChoice> ChooseFirmware(IUpdateHost& host, uint32_t deviceVersion,
                                             bool deviceVersionKnown,
                                             const FirmwareHeader& previous,
                                             const ImageLoader& load = {});
