// The interface language decides the text set, asked afresh on every call.
#include "text/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/locale_scope.h"

namespace {

// Runs the text lookup under chosen locale variables and compares the result with literal texts.
// Each table row is put into the environment by a LocaleScope, then read back through the language
// query and LoadText. Later tests switch the language within one process and probe the edges of
// both id ranges. Tests that expect a particular language skip themselves where these variables do
// not choose it.
struct LanguageCase {
    const char* name;
    // In these four fields nullptr stands for a variable that is not set, while "" is one set to
    // nothing; the table has rows for both.
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool chinese;
};

// Precedence runs LC_ALL, LC_MESSAGES, LANG, and LANGUAGE overrides the winner unless that is C or
// absent. With LANGUAGE "en_US:zh_CN" and LANG "zh_CN.UTF-8", the list's first entry wins and the
// texts are English.
const LanguageCase kLanguageCases[] = {
    {"LangChinaUtf8", nullptr, nullptr, nullptr, "zh_CN.UTF-8", true},
    {"LangChinaPlain", nullptr, nullptr, nullptr, "zh_CN", true},
    {"TaiwanIsEnglish", nullptr, nullptr, nullptr, "zh_TW.UTF-8", false},
    {"HongKongIsEnglish", nullptr, nullptr, nullptr, "zh_HK.UTF-8", false},
    {"BareZhIsNotThePrc", nullptr, nullptr, nullptr, "zh", false},
    {"GermanIsEnglish", nullptr, nullptr, nullptr, "de_DE.UTF-8", false},
    {"NothingSetIsEnglish", nullptr, nullptr, nullptr, nullptr, false},
    {"LcAllBeatsLang", nullptr, "en_US.UTF-8", nullptr, "zh_CN.UTF-8", false},
    {"LcMessagesBeatsLang", nullptr, nullptr, "zh_CN.UTF-8", "en_US.UTF-8", true},
    {"LcAllBeatsLcMessages", nullptr, "zh_CN.UTF-8", "en_US.UTF-8", nullptr, true},
    {"LanguageListFirstEntryWins", "zh_CN:en_US", nullptr, nullptr, "en_US.UTF-8", true},
    {"LanguageListEnglishFirst", "en_US:zh_CN", nullptr, nullptr, "zh_CN.UTF-8", false},
    // gettext ignores LANGUAGE under the C locale, and so does the updater.
    {"LanguageIgnoredUnderC", "zh_CN", "C", nullptr, nullptr, false},
    {"LanguageIgnoredWithoutLocale", "zh_CN", nullptr, nullptr, nullptr, false},
    {"EmptyLcAllFallsThrough", nullptr, "", nullptr, "zh_CN.UTF-8", true},
};

TEST(TextsTest, LanguageSelectsTheTextSet) {
    for (const LanguageCase& c : kLanguageCases) {
        SCOPED_TRACE(c.name);
        LocaleScope scope(c.language, c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(InterfaceLanguageIsChinesePrc(), c.chinese);
        EXPECT_EQ(LoadText(TXT_FW), c.chinese ? "固件版本" : "Fw");
    }
}

TEST(TextsTest, AskedAfreshOnEveryCall) {
    {
        LocaleScope scope(nullptr, nullptr, nullptr, "zh_CN.UTF-8");
        EXPECT_EQ(LoadText(TXT_UPGRADED), "升级成功。");
    }
    {
        LocaleScope scope(nullptr, nullptr, nullptr, "en_GB.UTF-8");
        EXPECT_EQ(LoadText(TXT_UPGRADED), "Firmware upgraded!");
    }
}

TEST(TextsTest, SharedAndLanguageSpecificRows) {
    const std::string instructions =
        "1. Hold down pair button and connect to PC via USB cable.\r\n\r\n2. Click \"USB Update\" "
        "button and select firmware file.";
    LocaleScope english(nullptr, nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(LoadText(TXT_CAPTION), "Tolvex Update v2.00");
    // The English row 13 is the instructions, not a translation of the Chinese row.
    EXPECT_EQ(LoadText(TXT_LATEST_VERSION), instructions);
    EXPECT_EQ(LoadText(TXT_INSTRUCTIONS), instructions);
    {
        LocaleScope chinese(nullptr, nullptr, nullptr, "zh_CN.UTF-8");
        EXPECT_EQ(LoadText(TXT_CAPTION), "Tolvex Update v2.00");
        EXPECT_EQ(LoadText(TXT_LATEST_VERSION), "请升级到最新版本");
        EXPECT_EQ(LoadText(TXT_RESET_HINT), LoadStringById(TEXT_ID_ENGLISH + TXT_RESET_HINT));
    }
}

TEST(TextsTest, EveryOffsetExistsInBothSetsAndUnknownIdsAreEmpty) {
    for (int offset = 0; offset < TEXT_COUNT; ++offset) {
        EXPECT_FALSE(LoadStringById(TEXT_ID_CHINESE + offset).empty()) << offset;
        EXPECT_FALSE(LoadStringById(TEXT_ID_ENGLISH + offset).empty()) << offset;
    }
    // The first id past the Chinese set has to be empty, so the English set cannot start directly
    // behind it.
    EXPECT_EQ(LoadStringById(TEXT_ID_CHINESE + TEXT_COUNT), "");
    EXPECT_EQ(LoadStringById(TEXT_ID_ENGLISH - 1), "");
    LocaleScope english(nullptr, nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(LoadText(TEXT_COUNT), "");
    // Offsets are bounded below too: -1 must not reach an id outside the set.
    EXPECT_EQ(LoadText(-1), "");
}

}  // namespace
