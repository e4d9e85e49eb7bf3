#include "text/texts.h"

// The locale variables are how a POSIX user names the interface language.
bool SystemInterfaceLanguageIsChinesePrc() {
    return LocaleVariablesNameChinesePrc();
}
