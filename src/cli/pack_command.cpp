#include "cli/pack_command.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/pack_section.h"
#include "image/image_load.h"
#include "image/image_writer.h"

int RunPackCommand(const CommandContext& /*context*/, const std::string& outputPath,
                   const std::vector<std::string>& sectionTexts, bool force) {
    std::vector<PackSection> parsed;
    for (const std::string& text : sectionTexts) {
        std::string error;
        std::optional<PackSection> section = ParsePackSection(text, &error);
        if (!section) {
            PrintError(error);
            return EXIT_STATUS_USAGE;
        }
        parsed.push_back(std::move(*section));
    }

    // Every payload is read before the output is touched, so a wrong name leaves an existing
    // image as it was, even with --force.
    std::vector<ImageSectionSource> sections;
    for (const PackSection& section : parsed) {
        // Read as the update reads an image: a FIFO or a device is refused without a read that
        // could wait for ever, and no more than the limit and one byte is ever read.
        const ImageLoad load = LoadRegularFile(section.payloadPath, UINT32_MAX);
        if (load.error == ImageLoadError::TooLarge) {
            PrintError("The payload file '" + section.payloadPath +
                       "' is larger than a section header can describe (4 GiB).");
            return EXIT_STATUS_FAILED;
        }
        if (!load.Ok()) {
            PrintError(FileLoadSentence(load, section.payloadPath, "payload file"));
            return EXIT_STATUS_FAILED;
        }
        ImageSectionSource source;
        source.payload = *load.bytes;
        source.version = section.version;
        source.address = section.address;
        source.targetArea = section.targetArea;
        source.lengthOverride = section.length;
        sections.push_back(std::move(source));
    }

    const std::vector<uint8_t> bytes = BuildImageBytes(sections);
    const ImageWriteResult result = WriteImageFile(outputPath, bytes, force);
    switch (result.status) {
        case ImageWriteStatus::Written:
            std::printf("Wrote %s: %zu section%s, %zu bytes.\n", outputPath.c_str(), sections.size(),
                        sections.size() == 1 ? "" : "s", bytes.size());
            std::fflush(stdout);
            return EXIT_STATUS_OK;
        case ImageWriteStatus::Exists:
            PrintError("'" + outputPath + "' already exists; add --force to replace it.");
            return EXIT_STATUS_FAILED;
        case ImageWriteStatus::NotAFile:
            PrintError("'" + outputPath + "' is a directory or special file; pack writes only files.");
            return EXIT_STATUS_FAILED;
        case ImageWriteStatus::Failed:
            break;
    }
    PrintError("Cannot write '" + outputPath + "': " + result.reason + ".");
    return EXIT_STATUS_FAILED;
}
