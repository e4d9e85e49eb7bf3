// A supported controller that is present but that this user may not open (no udev rule yet): the
// window names it with the fix instead of only greying the button out, at start-up and when it
// arrives, and puts the instructions back once a controller can be opened.
#include "device/controller_listing.h"
#include "window_fixture.h"

namespace {

const QString kNoAccess = QStringLiteral("Controller found, but this user may not open it.");

struct ArrivalCase {
    const char* name;
    bool atStartUp;  // else it arrives after start-up
};

class UnopenableControllerTest : public WindowTest,
                                 public testing::WithParamInterface<ArrivalCase> {
protected:
    void DenyAccess(int row) {
        platform->Controller(row).SetOpenFaults(
            {HidError::AccessDenied, HidError::AccessDenied, HidError::AccessDenied});
    }
};

TEST_P(UnopenableControllerTest, NamedWithTheUdevRuleUntilItOpens) {
    DenyAccess(3);
    if (GetParam().atStartUp) {
        Start(3);
    } else {
        Start(0);
        EXPECT_FALSE(Notice()->isVisible()) << "nothing plugged in: nothing to say";
        PlugRow(3);
        ASSERT_TRUE(EventuallyTrue([&] { return Notice()->isVisible(); }));
    }
    EXPECT_FALSE(Button()->isEnabled());
    EXPECT_TRUE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), kNoAccess);
    const std::string hint = Hint()->text().toStdString();
    EXPECT_NE(hint.find("sim:row3"), std::string::npos) << hint;
    EXPECT_NE(hint.find(UDEV_RULE_PATH), std::string::npos) << hint;
    EXPECT_TRUE(answerer.Seen().empty());

    // The rule installed, the controller replugged: it opens, and the window is as it starts.
    platform->Controller(3).SetOpenFaults({});
    platform->Unplug(3);
    platform->Plug(3);
    ASSERT_TRUE(EventuallyTrue([&] { return Button()->isEnabled(); }));
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(Notice()->text(), QStringLiteral("Firmware upgraded!"));
    EXPECT_EQ(Hint()->text(), Text(TXT_INSTRUCTIONS));
}

INSTANTIATE_TEST_SUITE_P(When, UnopenableControllerTest,
                         testing::Values(ArrivalCase{"AtStartUp", true},
                                         ArrivalCase{"OnArrival", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A controller that opens is the one the window is for: another one it may not open is not
// worth a word.
TEST_F(WindowTest, UnopenableBesideAWorkingControllerIsNotMentioned) {
    platform->Controller(1).SetOpenFaults(
        {HidError::AccessDenied, HidError::AccessDenied, HidError::AccessDenied});
    platform->Plug(1);
    Start(3);
    EXPECT_TRUE(Button()->isEnabled());
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(Hint()->text(), Text(TXT_INSTRUCTIONS));
}

// Any other failure to open carries no udev fix, so the window says nothing it cannot back up.
TEST_F(WindowTest, OtherOpenFailuresAreNotBlamedOnTheRule) {
    platform->Controller(3).SetOpenFaults({HidError::Io, HidError::Io, HidError::Io});
    Start(3);
    EXPECT_FALSE(Button()->isEnabled());
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(Hint()->text(), Text(TXT_INSTRUCTIONS));
}

}  // namespace
