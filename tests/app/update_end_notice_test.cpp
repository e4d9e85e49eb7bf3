// What the window's notice says about an update's end, and about a controller it may not open:
// a sentence for every failure that nothing else reported, in the interface language.
#include "app/update_end_notice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/texts.h"
#include "device/controller_listing.h"
#include "support/locale_scope.h"

namespace {

const std::string kResetHint =
    "* If anything wrong. Hold START 8 seconds can reset controller. You can try to update "
    "firmware again";

const std::string kBootModeHint = "Hold down pair button and connect to PC via USB cable.";

struct EndCase {
    const char* name;
    UpdateEnd end;
    bool touched;
    const char* notice;  // nullptr: no notice
    const std::string* hint;  // nullptr: the instructions stay
};

class FailureNoticeTest : public testing::TestWithParam<EndCase> {};

TEST_P(FailureNoticeTest, SentenceAndResetHint) {
    const EndCase& c = GetParam();
    LocaleScope english(nullptr, nullptr, nullptr, "en_US.UTF-8");
    const std::optional<UpdateEndNotice> notice = FailureNoticeOf(c.end, c.touched);
    ASSERT_EQ(notice.has_value(), c.notice != nullptr);
    if (notice) {
        EXPECT_EQ(notice->notice, c.notice);
        EXPECT_EQ(notice->hint, c.hint ? *c.hint : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FailureNoticeTest,
    testing::Values(
        // Part of the image went out: the controller may hold half an image.
        EndCase{"RemovedMidTransfer", UpdateEnd::Removed, true,
                "Update failed: the controller was removed.", &kResetHint},
        EndCase{"RefusedStep", UpdateEnd::Refused, true,
                "Update failed: the controller refused the update.", &kResetHint},
        EndCase{"NoAnswer", UpdateEnd::NoAnswer, true,
                "Update failed: the controller stopped answering.", &kResetHint},
        EndCase{"WriteFailed", UpdateEnd::WriteFailed, true,
                "Update failed: data could not be sent to the controller.", &kResetHint},
        // Nothing was sent yet: the controller still holds its old firmware, no reset needed.
        EndCase{"NoAnswerBeforeTheStart", UpdateEnd::NoAnswer, false,
                "Update failed: the controller stopped answering.", nullptr},
        EndCase{"ImageUnreadable", UpdateEnd::ImageRefused, false,
                "Update failed: the firmware file cannot be used.", nullptr},
        EndCase{"InUse", UpdateEnd::InUse, false,
                "Update failed: another program is using the controller.", nullptr},
        // The way into boot mode, whatever else the update got to.
        EndCase{"BootMode", UpdateEnd::BootMode, false,
                "Update failed: put the controller in BOOT mode first.", &kBootModeHint},
        EndCase{"BootModeAfterWriting", UpdateEnd::BootMode, true,
                "Update failed: put the controller in BOOT mode first.", &kBootModeHint},
        // The user's own choices, and no end at all, are no failure.
        EndCase{"Cancelled", UpdateEnd::Cancelled, false, nullptr, nullptr},
        EndCase{"StoppedByClosing", UpdateEnd::Stopped, true, nullptr, nullptr},
        EndCase{"Upgraded", UpdateEnd::Upgraded, true, nullptr, nullptr},
        EndCase{"NotEnded", UpdateEnd::None, false, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoticeTextsTest, EveryTextInBothLanguagesAndDistinct) {
    std::set<std::string> english;
    std::set<std::string> chinese;
    for (int offset = 0; offset < NOTICE_TEXT_COUNT; ++offset) {
        {
            LocaleScope scope(nullptr, nullptr, nullptr, "en_US.UTF-8");
            english.insert(LoadNoticeText(offset));
        }
        LocaleScope scope(nullptr, nullptr, nullptr, "zh_CN.UTF-8");
        const std::string text = LoadNoticeText(offset);
        // Chinese: some byte outside ASCII.
        EXPECT_NE(text.find_first_of("\xE4\xE5\xE6\xE7\xE8\xE9"), std::string::npos) << offset;
        chinese.insert(text);
    }
    EXPECT_EQ(english.size(), static_cast<size_t>(NOTICE_TEXT_COUNT))
        << "a duplicate or an empty text";
    EXPECT_EQ(chinese.size(), static_cast<size_t>(NOTICE_TEXT_COUNT))
        << "a duplicate or an empty text";
    EXPECT_EQ(LoadNoticeText(NOTICE_TEXT_COUNT), "");
    // Every cause has its own sentence, not the catch-all one.
    for (UpdateEnd end :
         {UpdateEnd::Removed, UpdateEnd::Refused, UpdateEnd::NoAnswer, UpdateEnd::WriteFailed,
          UpdateEnd::ImageRefused, UpdateEnd::InUse, UpdateEnd::BootMode, UpdateEnd::Stopped}) {
        EXPECT_NE(NoticeOffsetOf(end), NTC_UNFINISHED) << UpdateEndName(end);
    }
}

TEST(NoticeTextsTest, LanguageChosenAsLoadTextChoosesIt) {
    LocaleScope scope("zh_CN", nullptr, nullptr, "en_US.UTF-8");
    ASSERT_EQ(LoadText(TXT_UPGRADED), "升级成功。");
    const std::optional<UpdateEndNotice> notice = FailureNoticeOf(UpdateEnd::Removed, true);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->notice, "固件更新失败：手柄已被拔出。");
    // The reset hint is the table's, the same in both languages.
    EXPECT_EQ(notice->hint, kResetHint);
    // The way into boot mode is the instructions' first step in the same language.
    const std::optional<UpdateEndNotice> bootMode = FailureNoticeOf(UpdateEnd::BootMode, false);
    ASSERT_TRUE(bootMode);
    EXPECT_EQ(bootMode->hint, "按住配对键并插入PC。");
}

struct UnopenableCase {
    const char* name;
    const char* lang;
    const char* notice;
};

class UnopenableNoticeTest : public testing::TestWithParam<UnopenableCase> {};

TEST_P(UnopenableNoticeTest, NamesTheControllerAndTheRule) {
    if (std::string(GetParam().lang) != "en_US.UTF-8") {
    }
    LocaleScope scope(nullptr, nullptr, nullptr, GetParam().lang);
    const UpdateEndNotice notice = UnopenableControllerNotice("/dev/hidraw7");
    EXPECT_EQ(notice.notice, GetParam().notice);
    EXPECT_NE(notice.hint.find("/dev/hidraw7"), std::string::npos) << notice.hint;
    EXPECT_NE(notice.hint.find(UDEV_RULE_PATH), std::string::npos) << notice.hint;
    EXPECT_EQ(notice.hint.find('%'), std::string::npos)
        << "a format left unfilled: " << notice.hint;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, UnopenableNoticeTest,
    testing::Values(UnopenableCase{"English", "en_US.UTF-8",
                                   "Controller found, but this user may not open it."},
                    UnopenableCase{"ChinesePrc", "zh_CN.UTF-8",
                                   "找到了手柄，但当前用户无权打开它。"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
