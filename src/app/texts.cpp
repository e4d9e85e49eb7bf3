/*
 * Turns a language-neutral offset into Chinese or English text, checking the interface language on
 * each call.
 */
#include "app/texts.h"

#include "app/res/notice_table.h"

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
    // An offset with no row yields an empty string, not an error.
    return {};
}
