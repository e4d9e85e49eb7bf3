// The texts shown to the user, in Chinese (PRC) and English, chosen by the interface language.
#pragma once

#include <string>

enum TextOffset : int {
    TXT_SEARCH = 0,
    TXT_UPDATE = 1,
    TXT_STOP_PROMPT = 2,
    TXT_FILE_TYPE = 3,
    TXT_UPGRADED = 4,
    TXT_FW = 5,
    TXT_CAPTION = 6,
    TXT_UPDATE_FAILED = 7,
    TXT_SEARCHING_BT = 8,
    TXT_WARNING = 9,
    TXT_OPEN_BT_ERROR = 10,
    TXT_BOOT_MODE_FAILURE = 11,
    TXT_USB_UPDATE = 12,
    TXT_LATEST_VERSION = 13,
    TXT_INSTRUCTIONS = 14,
    TXT_CURRENT_IS = 15,
    TXT_RESET_HINT = 16,
};

inline constexpr int TEXT_COUNT = 17;
// String ids: the Chinese text of offset n is 129 + n, the English one 238 + n.
inline constexpr int TEXT_ID_CHINESE = 129;
inline constexpr int TEXT_ID_ENGLISH = 238;

// The text of an offset in the user's interface language, asked afresh on every call (UTF-8).
// An offset the table does not hold gives "". Any thread.
std::string LoadText(int offset);

// The string-table lookup by id; "" for an id the table does not hold. On Windows the program's
// STRINGTABLE resources answer (LoadStringW), generated from res/string_table.cpp at build time.
std::string LoadStringById(int id);

// True when the user's interface language is Chinese as used in the PRC: the source set below,
// or else the system's (SystemInterfaceLanguageIsChinesePrc).
bool InterfaceLanguageIsChinesePrc();

// The system's own answer, one body per system: on POSIX systems the locale variables
// (LocaleVariablesNameChinesePrc), on Windows the user's UI language (GetUserDefaultUILanguage,
// 0x0804), which a running program cannot change.
bool SystemInterfaceLanguageIsChinesePrc();

// Taken from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, the first one set and non-empty winning
// (LANGUAGE only when the locale is not "C"/"POSIX", as gettext does). On every system.
bool LocaleVariablesNameChinesePrc();

// Where InterfaceLanguageIsChinesePrc asks instead of the system; nullptr gives the system back.
// The tests put LocaleVariablesNameChinesePrc there, so that they switch languages in process on
// Windows too. Set it while no other thread asks.
using InterfaceLanguageSource = bool (*)();
void SetInterfaceLanguageSource(InterfaceLanguageSource source);

// The window's notice texts, a set apart from the string table (res/notice_table.h).
enum NoticeOffset : int {
    NTC_REMOVED = 0,
    NTC_REFUSED = 1,
    NTC_NO_ANSWER = 2,
    NTC_WRITE_FAILED = 3,
    NTC_IMAGE_REFUSED = 4,
    NTC_IN_USE = 5,
    NTC_BOOT_MODE = 6,
    NTC_STOPPED = 7,
    NTC_UNFINISHED = 8,
    NTC_NO_ACCESS = 9,
    NTC_NO_ACCESS_FIX = 10,  // printf format: the controller's path, the udev rule's path
};

inline constexpr int NOTICE_TEXT_COUNT = 11;

// As LoadText, in the language LoadText takes; "" for an offset the set does not hold.
std::string LoadNoticeText(int offset);
