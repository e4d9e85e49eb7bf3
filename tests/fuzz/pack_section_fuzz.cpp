// `pack --section` on any text. A section it takes must say the same when written back in the
// canonical form and read again; one it refuses must say why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/pack_section.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<PackSection> section = ParsePackSection(text, &error);
    if (!section) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(!section->payloadPath.empty());
    FUZZ_CHECK(section->payloadPath.find(',') == std::string::npos);

    std::string canonical = "payload=" + section->payloadPath +
                            ",version=" + std::to_string(section->version) +
                            ",address=" + std::to_string(section->address) +
                            ",area=" + std::to_string(section->targetArea);
    if (section->length) {
        canonical += ",length=" + std::to_string(*section->length);
    }
    const std::optional<PackSection> again = ParsePackSection(canonical, &error);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->payloadPath == section->payloadPath && again->version == section->version &&
               again->address == section->address && again->targetArea == section->targetArea &&
               again->length == section->length);
    return 0;
}
