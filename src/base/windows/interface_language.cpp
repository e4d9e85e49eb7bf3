// The interface language as Windows gives it: the user's setting, not the process's locale.
#include <windows.h>

#include "app/texts.h"

bool InterfaceLanguageIsChinesePrc() {
    // MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED): Taiwan, Hong Kong, Singapore and
    // Macao are other sublanguages and get English, as every other language does.
    return GetUserDefaultUILanguage() == 0x0804;
}
