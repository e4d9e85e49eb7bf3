// The texts as the program's resources hold them: generated from the string table at build time,
// read back through LoadStringW, and chosen by the user's interface language rather than by the
// locale variables that decide on POSIX systems.
#include <cstdlib>

#include "text/res/string_table.h"
#include "text/texts.h"
#include "support/locale_scope.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

bool ExpectChinese() {
    const char* value = std::getenv("TOLVEX_EXPECT_CHINESE");
    return value != nullptr && value[0] == '1';
}

TEST(StringResourcesTest, EveryTableTextReadsBackLetterForLetter) {
    for (const StringTableEntry& entry : kStringTable) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(LoadStringById(entry.id), entry.text);
    }
    // The ids next to both sets, and one far off, are not there.
    for (int id : {TEXT_ID_CHINESE - 1, TEXT_ID_CHINESE + TEXT_COUNT, TEXT_ID_ENGLISH - 1,
                   TEXT_ID_ENGLISH + TEXT_COUNT, 0, 70000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadStringById(id), "");
    }
}

// The locale variables say the other language each time, so a choice made by them fails here.
TEST(InterfaceLanguageTest, UserSettingChoosesTheTextsNotTheLocaleVariables) {
    const bool chinese = ExpectChinese();
    EXPECT_EQ(GetUserDefaultUILanguage(), chinese ? 0x0804 : 0x0409);
    const char* other = chinese ? nullptr : "zh_CN.UTF-8";
    LocaleScope scope(other, other, other, other);
    EXPECT_EQ(InterfaceLanguageIsChinesePrc(), chinese);
    EXPECT_EQ(LoadText(TXT_FW), chinese ? "固件版本" : "Fw");
    EXPECT_EQ(LoadText(TXT_STOP_PROMPT), chinese
                                             ? "正在更新固件,是否立即停止？"
                                             : "The new firmware is updating,and it is turned off");
    EXPECT_EQ(LoadNoticeText(NTC_REMOVED), chinese ? "固件更新失败：手柄已被拔出。"
                                                   : "Update failed: the controller was removed.");
}

}  // namespace
