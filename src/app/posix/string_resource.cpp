// The string table compiled into the program; Windows reads the same texts from its resources.
#include "app/res/string_table.h"
#include "app/texts.h"

std::string LoadStringById(int id) {
    for (const StringTableEntry& entry : kStringTable) {
        if (entry.id == id) {
            return std::string(entry.text);
        }
    }
    return {};
}
