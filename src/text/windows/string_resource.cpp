// The string table as the program's STRINGTABLE resources hold it (generated from
// res/string_table.cpp when the program is built, see src/CMakeLists.txt).
#include <windows.h>

#include "text/texts.h"
#include "base/windows/utf16.h"

std::string LoadStringById(int id) {
    if (id < 0 || id > 0xFFFF) {
        return {};
    }
    // With no buffer LoadStringW hands out the resource's own text, which is not terminated:
    // its length is the result. 0 when the program holds no such string.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id),
                                   reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return {};
    }
    return WideToUtf8(std::wstring_view(text, static_cast<size_t>(length)));
}
