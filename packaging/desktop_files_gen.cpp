// Build-time generator: writes the udev rule and fills the metainfo template from the
// supported-device table.
//   tolvex-desktop-files-gen RULES_OUT METAINFO_TEMPLATE METAINFO_OUT
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "desktop_files.h"

namespace {

// The newline belongs to the match: each inserted line ends in its own, so no blank line stays
// behind.
constexpr const char* kModaliasPlaceholder = "@TOLVEX_MODALIASES@\n";

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " RULES_OUT METAINFO_TEMPLATE METAINFO_OUT\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string metainfo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = metainfo.find(kModaliasPlaceholder);
    // A failed open leaves failbit set, so good() and eof() are both false; tested before the
    // search result, or an unreadable template would be reported as lacking the placeholder.
    if (!in.good() && !in.eof()) {
        std::cerr << argv[0] << ": cannot read " << argv[2] << "\n";
        return 1;
    }
    if (at == std::string::npos) {
        // The placeholder's own newline ends this message.
        std::cerr << argv[0] << ": " << argv[2] << " has no " << kModaliasPlaceholder;
        return 1;
    }
    std::string filled = metainfo;
    filled.replace(at, std::string(kModaliasPlaceholder).size(), MetainfoModaliasLines(g_SupportedDevices));
    // Neither output is opened until the template has passed its checks; if the rules cannot be
    // written, the metainfo is not attempted.
    if (!WriteFile(argv[1], UdevRuleText(g_SupportedDevices)) || !WriteFile(argv[3], filled)) {
        std::cerr << argv[0] << ": cannot write the output files\n";
        return 1;
    }
    return 0;
}
