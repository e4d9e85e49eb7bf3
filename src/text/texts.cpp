#include "text/texts.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "text/res/notice_table.h"
#include "text/res/string_table.h"

namespace {

std::string_view EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

bool IsPosixLocale(std::string_view locale) { return locale == "C" || locale == "POSIX"; }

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

bool LocaleVariablesNameChinesePrc() {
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

namespace {

std::atomic<InterfaceLanguageSource> g_LanguageSource{nullptr};

}  // namespace

void SetInterfaceLanguageSource(InterfaceLanguageSource source) { g_LanguageSource = source; }

bool InterfaceLanguageIsChinesePrc() {
    const InterfaceLanguageSource source = g_LanguageSource.load();
    return source != nullptr ? source() : SystemInterfaceLanguageIsChinesePrc();
}

std::string LoadText(int offset) {
    const int base = InterfaceLanguageIsChinesePrc() ? TEXT_ID_CHINESE : TEXT_ID_ENGLISH;
    return LoadStringById(base + offset);
}

std::string LoadNoticeText(int offset) {
    const bool chinese = InterfaceLanguageIsChinesePrc();
    for (const NoticeTableEntry& entry : kNoticeTable) {
        if (entry.offset == offset) {
            return std::string(chinese ? entry.chinese : entry.english);
        }
    }
    return {};
}
