// The interface language as POSIX systems give it: the locale variables, read as gettext reads
// them.
#include <cstdlib>
#include <string_view>

#include "app/texts.h"

namespace {

std::string_view EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

bool IsPosixLocale(std::string_view locale) {
    return locale == "C" || locale == "POSIX";
}

// "zh_CN", "zh_CN.UTF-8", "zh_CN@variant": Chinese as used in the PRC. zh_TW, zh_HK, zh_SG and
// a bare "zh" are other variants (the interface then is English, as for every other language).
bool NamesChinesePrc(std::string_view locale) {
    constexpr std::string_view kPrefix = "zh_CN";
    if (locale.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    return locale.size() == kPrefix.size() || locale[kPrefix.size()] == '.' ||
           locale[kPrefix.size()] == '@';
}

}  // namespace

bool InterfaceLanguageIsChinesePrc() {
    std::string_view locale = EnvOrEmpty("LC_ALL");
    if (locale.empty()) {
        locale = EnvOrEmpty("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = EnvOrEmpty("LANG");
    }
    // LANGUAGE is a priority list and outranks the others, but gettext ignores it under the C
    // locale; the first entry of the list is the user's interface language.
    const std::string_view language = EnvOrEmpty("LANGUAGE");
    if (!language.empty() && !locale.empty() && !IsPosixLocale(locale)) {
        return NamesChinesePrc(language.substr(0, language.find(':')));
    }
    return NamesChinesePrc(locale);
}
