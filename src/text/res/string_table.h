// The program's string table: each text twice, Chinese under ids 129-145 and English under ids
// 238-254, addressed by offset (texts.h). UTF-8.
#pragma once

#include <string_view>

struct StringTableEntry {
    int id;
    std::string_view text;
};

extern const StringTableEntry kStringTable[34];
