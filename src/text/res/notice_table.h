// The window's notice texts, a set of their own beside the string table so that the table stays
// as it is: why an update failed, and what keeps the window from opening a controller. Each text
// in Chinese (PRC) and English, addressed by offset (texts.h). UTF-8.
#pragma once

#include <string_view>

struct NoticeTableEntry {
    int offset;
    std::string_view chinese;
    std::string_view english;
};

extern const NoticeTableEntry kNoticeTable[11];
