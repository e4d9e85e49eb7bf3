// The string table compiled into the program; Windows reads the same texts from its resources.
#include "text/res/string_table.h"
#include "text/texts.h"

std::string LoadStringById(int id) {
    for (const StringTableEntry& entry : kStringTable) {
        if (entry.id == id) {
            return std::string(entry.text);
        }
    }
    return {};
}
