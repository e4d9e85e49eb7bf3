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

struct EndCase {
    const char* name;
    UpdateEnd end;
    bool touched;
    bool shownInBox;
    const char* notice;  // nullptr: no notice
    bool resetHint;
};

class FailureNoticeTest : public testing::TestWithParam<EndCase> {};

TEST_P(FailureNoticeTest, SentenceAndResetHint) {
    const EndCase& c = GetParam();
    LocaleScope english(nullptr, nullptr, nullptr, "en_US.UTF-8");
    const std::optional<UpdateEndNotice> notice = FailureNoticeOf(c.end, c.touched, c.shownInBox);
    ASSERT_EQ(notice.has_value(), c.notice != nullptr);
    if (notice) {
        EXPECT_EQ(notice->notice, c.notice);
        EXPECT_EQ(notice->hint, c.resetHint ? kResetHint : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FailureNoticeTest,
    testing::Values(
        // The block protocol's failures show no box: the notice is all the user learns.
        EndCase{"RemovedMidTransfer", UpdateEnd::Removed, true, false,
                "Update failed: the controller was removed.", true},
        EndCase{"RefusedBlock", UpdateEnd::Refused, true, false,
                "Update failed: the controller refused the update.", true},
        EndCase{"NoAnswer", UpdateEnd::NoAnswer, true, false,
                "Update failed: the controller stopped answering.", true},
        EndCase{"WriteFailed", UpdateEnd::WriteFailed, true, false,
                "Update failed: data could not be sent to the controller.", true},
        // Nothing was sent yet: the controller still holds its old firmware, no reset needed.
        EndCase{"NoAnswerBeforeTheStart", UpdateEnd::NoAnswer, false, false,
                "Update failed: the controller stopped answering.", false},
        EndCase{"ImageUnreadable", UpdateEnd::ImageRefused, false, false,
                "Update failed: the firmware file cannot be used.", false},
        EndCase{"InUse", UpdateEnd::InUse, false, false,
                "Update failed: another program is using the controller.", false},
        EndCase{"BootModeWithoutBox", UpdateEnd::BootMode, false, false,
                "Update failed: put the controller in BOOT mode first.", false},
        // The framed protocol's failure box already said it failed.
        EndCase{"ReportedInABox", UpdateEnd::Refused, true, true, nullptr, false},
        // The user's own choices, and no end at all, are no failure.
        EndCase{"Cancelled", UpdateEnd::Cancelled, false, false, nullptr, false},
        EndCase{"StoppedByClosing", UpdateEnd::Stopped, true, false, nullptr, false},
        EndCase{"Upgraded", UpdateEnd::Upgraded, true, false, nullptr, false},
        EndCase{"NotEnded", UpdateEnd::None, false, false, nullptr, false}),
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
    const std::optional<UpdateEndNotice> notice = FailureNoticeOf(UpdateEnd::Removed, true, false);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->notice, "固件更新失败：手柄已被拔出。");
    // The reset hint is the table's, the same in both languages.
    EXPECT_EQ(notice->hint, kResetHint);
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
