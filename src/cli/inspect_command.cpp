/*
 * Judges an image file without sending it anywhere. The row to judge for is settled first, from
 * the option or the name of a simulated device. PlanImage then reads and walks the file,
 * ImageRefusal turns the plan and the row's protocol into a verdict, and the plan is printed as
 * text or JSON. A refused image is still listed in full form, and once the file could be read the
 * verdict alone decides between success and failure.
 */
#include "cli/inspect_command.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/format_text.h"
#include "cli/exit_status.h"
#include "cli/image_plan.h"
#include "cli/json_output.h"
#include "image/firmware_header.h"
#include "sim/sim_device_setup.h"

namespace {

std::string AreaText(uint16_t area) {
    return area == 0 ? "0 (the area addressed with bit 31)" : std::to_string(area);
}

std::string SectionList(const std::vector<size_t>& indexes) {
    // Completes the caller's sentence as "writes nothing" when the block protocol would send no
    // section.
    if (indexes.empty()) {
        return "nothing";
    }
    std::string text = indexes.size() == 1 ? "section " : "sections ";
    for (size_t i = 0; i < indexes.size(); ++i) {
        text += (i == 0 ? "" : " and ") + std::to_string(indexes[i] + 1);
    }
    return text;
}

ImageProtocol ProtocolOfRow(int row) {
    // 0 stands for no row given and leaves both protocols open, 3 is the block protocol, and any
    // other number counts as framed.
    return row == 0 ? ImageProtocol::Any : row == 3 ? ImageProtocol::Block : ImageProtocol::Framed;
}

// The row that inspect judges for: --row, else the row of a simulated --device, which is what an
// update with the same options would meet; other devices are not opened to find out. Nothing,
// with the sentence in *error, for a usage error.
std::optional<int> JudgedRow(const CommandContext& context, int row, std::string* error) {
    // Without a simulated device the option passes through as it stands, 0 included, and 0 then
    // means a verdict for either protocol.
    if (!IsSimDeviceName(context.common.device)) {
        return row;
    }
    // The parser is handed error for its own sentence, so a failure is only passed on here.
    const std::optional<SimDeviceSetup> setup = ParseSimDeviceSetup(context.common.device, error);
    if (!setup) {
        return std::nullopt;
    }
    // Giving both is accepted when they agree: --row 3 with sim:row3 passes, --row 1 with sim:row3
    // is a usage error. Row 0 never conflicts, since it means the option was left out.
    if (row != 0 && row != setup->row) {
        *error = FormatText("--row %d and --device %s name different rows.", row,
                            context.common.device.c_str());
        return std::nullopt;
    }
    return setup->row;
}

nlohmann::ordered_json ToJson(const std::string& path, const ImagePlan& plan, int row,
                              const std::string& refusal) {
    // Each entry is a run of equal headers, so count can be above 1 and offset is that of the
    // first. Starting from array() gives [] rather than null when no header was read.
    nlohmann::ordered_json sections = nlohmann::ordered_json::array();
    for (const SectionRun& run : plan.sections) {
        const ImageSection& section = run.first;
        sections.push_back({
            {"number", run.number},
            {"count", run.count},
            {"offset", section.offset},
            {"version_word", section.header.dwVersion},
            {"version", FormatVersionText(section.header.dwVersion)},
            {"address", section.header.dwAddress},
            {"length", section.header.dwLength},
            {"target_area", section.header.wTargetArea},
        });
    }
    nlohmann::ordered_json blockSections = nlohmann::ordered_json::array();
    for (size_t index : plan.blockSections) {
        blockSections.push_back(index + 1);
    }
    // This protocol takes the first section only, so the list is [1], or empty when refused. The
    // refused key is present either way, null until a reason replaces it.
    nlohmann::ordered_json framed = {
        {"sections", plan.framedRefused ? nlohmann::ordered_json::array() : nlohmann::ordered_json::array({1})},
        {"bytes_sent", plan.framedBytes},
        {"refused", nullptr},
    };
    if (plan.framedRefused) {
        framed["refused"] = plan.framedRefusal;
    }
    // The keys print in the order written here, since ordered_json keeps insertion order. A total
    // of 0 marks a rejected walk, so accepted and rejection both derive from it and cannot
    // disagree. An unknown row and an absent refusal become null, not 0 or an empty string.
    return {
        {"path", path},
        {"path_hex", JsonBytesUnlessUtf8(path)},
        {"file_length", plan.scan.fileLength},
        {"sections", sections},
        {"unlisted_sections", plan.unlistedSections},
        {"walk",
         {{"accepted", plan.scanTotal != 0},
          {"total", plan.scanTotal},
          {"rejection", plan.scanTotal != 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(plan.rejection)}}},
        {"framed", framed},
        {"block", {{"sections", blockSections}}},
        {"row", row == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row)},
        {"refusal", refusal.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(refusal)},
    };
}

void PrintText(const std::string& path, const ImagePlan& plan) {
    std::printf("Image: %s, %llu bytes\n", path.c_str(),
                static_cast<unsigned long long>(plan.scan.fileLength));
    for (const SectionRun& run : plan.sections) {
        const ImageSection& section = run.first;
        const FirmwareHeader& header = section.header;
        // The distance from one header to the next: the header and its payload, summed in 64 bits
        // so that a length near the 32-bit limit does not wrap. The last offset lies count - 1
        // strides after the first: of three alike at offset 0 with length 100, the third starts at
        // 2 * (FIRMWARE_HEADER_SIZE + 100).
        const uint64_t stride = FIRMWARE_HEADER_SIZE + uint64_t{header.dwLength};
        const std::string where =
            run.count == 1
                ? FormatText("Section %llu at offset %llu", static_cast<unsigned long long>(run.number),
                             static_cast<unsigned long long>(section.offset))
                : FormatText("Sections %llu to %llu (%llu alike) at offsets %llu to %llu, every %llu "
                             "bytes",
                             static_cast<unsigned long long>(run.number),
                             static_cast<unsigned long long>(run.number + run.count - 1),
                             static_cast<unsigned long long>(run.count),
                             static_cast<unsigned long long>(section.offset),
                             static_cast<unsigned long long>(section.offset + (run.count - 1) * stride),
                             static_cast<unsigned long long>(stride));
        std::printf("%s: version %s (word 0x%08x), address 0x%08x, length %u, target area %s\n",
                    where.c_str(), FormatVersionText(header.dwVersion).c_str(), header.dwVersion,
                    header.dwAddress, header.dwLength, AreaText(header.wTargetArea).c_str());
    }
    if (plan.unlistedSections != 0) {
        std::printf("%llu more sections follow, not listed.\n",
                    static_cast<unsigned long long>(plan.unlistedSections));
    }
    if (plan.scanTotal != 0) {
        std::printf("Walk: accepted, payload total %u bytes\n", plan.scanTotal);
    } else {
        std::printf("Walk: rejected, %s\n", plan.rejection.c_str());
    }
    // Decided by its own flag, not by the walk's total above, so the two lines may differ.
    if (plan.framedRefused) {
        std::printf("Framed protocol (rows 1 and 2): refused, %s\n", plan.framedRefusal.c_str());
    } else {
        std::printf("Framed protocol (rows 1 and 2): writes section 1, sending %llu bytes\n",
                    static_cast<unsigned long long>(plan.framedBytes));
    }
    std::printf("Block protocol (row 3): writes %s\n", SectionList(plan.blockSections).c_str());
}

}  // namespace

int RunInspectCommand(const CommandContext& context, const std::string& imagePath, bool json,
                      int row) {
    std::string error;
    const std::optional<int> judged = JudgedRow(context, row, &error);
    if (!judged) {
        PrintError(error);
        return EXIT_STATUS_USAGE;
    }
    // Reached only with a valid row, so a wrong command line is reported without reading the file.
    const ImagePlan plan = PlanImage(imagePath);
    // With a loadError the rest of the plan is not filled in, so this must return before
    // ImageRefusal or a listing uses it.
    if (!plan.loadError.empty()) {
        PrintError(plan.loadError);
        if (json) {
            // Nothing of the image is known: its name, and why.
            PrintJson({{"path", imagePath},
                       {"path_hex", JsonBytesUnlessUtf8(imagePath)},
                       {"error", plan.loadError}});
        }
        return EXIT_STATUS_FAILED;
    }
    const std::string refusal = ImageRefusal(plan, ProtocolOfRow(*judged));
    // The refusal is the bare phrase, the sentence adds the file's name. Both are empty together,
    // so testing the sentence further down tests the verdict.
    const std::string sentence = refusal.empty() ? "" : ImageRefusalSentence(imagePath, refusal);
    if (json) {
        nlohmann::ordered_json object = ToJson(imagePath, plan, *judged, refusal);
        // Added for both outcomes under the key that a load failure uses too, so a script finds
        // the reason in one place.
        object["error"] = sentence.empty() ? nlohmann::ordered_json(nullptr)
                                           : nlohmann::ordered_json(sentence);
        PrintJson(object);
    } else {
        PrintText(imagePath, plan);
        // Flushed before the refusal is printed, so that the sentence follows the listing when
        // both streams go to the same terminal or file.
        std::fflush(stdout);
    }
    if (!sentence.empty()) {
        PrintError(sentence);
        return EXIT_STATUS_FAILED;
    }
    return EXIT_STATUS_OK;
}
