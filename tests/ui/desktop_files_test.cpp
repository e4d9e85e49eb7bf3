// The udev rule and the metainfo's device list as the build generates them from a table.
#include <gtest/gtest.h>

#include <array>

#include "desktop_files.h"

namespace {

constexpr std::array<SupportedDevice, 2> kTable = {{{0x1209, 0x000A, 1}, {0xABCD, 0x0F01, 3}}};

TEST(DesktopFilesTest, UdevRuleOneLinePerDeviceWithLowerCaseIds) {
    const std::string rule = UdevRuleText(kTable);
    const std::string expected =
        "SUBSYSTEM==\"hidraw\", KERNEL==\"hidraw*\", ATTRS{idVendor}==\"1209\", "
        "ATTRS{idProduct}==\"000a\", TAG+=\"uaccess\"\n"
        "SUBSYSTEM==\"hidraw\", KERNEL==\"hidraw*\", ATTRS{idVendor}==\"abcd\", "
        "ATTRS{idProduct}==\"0f01\", TAG+=\"uaccess\"\n";
    ASSERT_GE(rule.size(), expected.size());
    EXPECT_EQ(rule.substr(rule.size() - expected.size()), expected);
    // Everything before the rules is comment.
    const std::string head = rule.substr(0, rule.size() - expected.size());
    for (size_t at = 0; at < head.size(); at = head.find('\n', at) + 1) {
        EXPECT_EQ(head[at], '#') << head;
    }
}

TEST(DesktopFilesTest, ModaliasesWithUpperCaseIds) {
    EXPECT_EQ(MetainfoModaliasLines(kTable),
              "    <modalias>usb:v1209p000Ad*</modalias>\n"
              "    <modalias>usb:vABCDp0F01d*</modalias>\n");
}

}  // namespace
