#include "text/texts.h"

#include <windows.h>

bool SystemInterfaceLanguageIsChinesePrc() {
    // The language the user chose for Windows itself, as the system's own dialogs take it; the
    // locale variables of POSIX systems mean nothing here. Only Chinese (PRC) gets the Chinese
    // texts; Taiwan, Hong Kong and Singapore see English, as on Linux.
    return GetUserDefaultUILanguage() == MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
}
