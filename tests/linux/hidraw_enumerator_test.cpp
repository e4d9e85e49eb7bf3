// Listing hidraw interfaces from a sysfs-like tree built in a temporary directory.

#include "device/linux/hidraw_enumerator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// <root>/sys stands in for /sys, <root>/dev for /dev; removed with everything in it.
class SysfsTree {
public:
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of a
    // std::string. m_Root is set only on success, and neither sys nor dev exists below it yet.
    SysfsTree() {
        std::string pattern = (fs::temp_directory_path() / "tolvex-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_Root = pattern;
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor. With an
    // empty root there is nothing to remove.
    ~SysfsTree() {
        if (!m_Root.empty()) {
            std::error_code ec;
            fs::remove_all(m_Root, ec);
        }
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    // Tests assert this first: with an empty root the paths below would be relative to the working
    // directory.
    bool Ok() const { return !m_Root.empty(); }
    std::string Sys() const { return (m_Root / "sys").string(); }
    std::string Dev() const { return (m_Root / "dev").string(); }
    fs::path ClassDir() const { return m_Root / "sys" / "class" / "hidraw"; }

    void MakeClassDir() const { fs::create_directories(ClassDir()); }
    // class/hidraw/<name>/device/, with a uevent file holding `uevent` when given.
    void AddNode(const std::string& name, const std::optional<std::string>& uevent) const {
        // create_directories also makes the missing parents, so a test that adds a node needs no
        // MakeClassDir() call.
        const fs::path device = ClassDir() / name / "device";
        fs::create_directories(device);
        // nullopt leaves the file out, while an empty string creates an empty one; the tests cover
        // both.
        if (uevent) {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before anything is enumerated.
            std::ofstream(device / "uevent") << *uevent;
        }
    }
    // Only builds the path the enumerator is expected to report. No test creates the node itself,
    // so listing must not depend on it being there.
    std::string DevPath(const std::string& name) const { return (m_Root / "dev" / name).string(); }

private:
    fs::path m_Root;
};

// Puts the ID line between two others, so it has to be found by its key. The value goes in
// unchecked, which lets the cases below pass malformed ones.
std::string Uevent(const std::string& hidId) {
    return "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=Pad\n";
}

std::vector<std::string> Paths(const std::vector<HidInterfaceInfo>& interfaces) {
    std::vector<std::string> paths;
    for (const HidInterfaceInfo& info : interfaces) {
        paths.push_back(info.path);
    }
    return paths;
}

// Sorted as text, hidraw10 would come before hidraw2. The nodes are also created out of order, so
// creation order cannot pass for the right one.
TEST(LinuxHidrawEnumeration, OrdersByNodeNumberNotByName) {
    SysfsTree tree;
    ASSERT_TRUE(tree.Ok());
    for (const char* name : {"hidraw10", "hidraw2", "hidraw0", "hidraw1", "hidraw21"}) {
        tree.AddNode(name, Uevent("0003:00001209:0000000A"));
    }

    const std::vector<std::string> expected = {tree.DevPath("hidraw0"), tree.DevPath("hidraw1"),
                                               tree.DevPath("hidraw2"), tree.DevPath("hidraw10"),
                                               tree.DevPath("hidraw21")};
    EXPECT_EQ(Paths(EnumerateHidraw(tree.Sys(), tree.Dev())), expected);
}

TEST(LinuxHidrawEnumeration, PassesOverEntriesThatAreNotHidrawNodes) {
    SysfsTree tree;
    ASSERT_TRUE(tree.Ok());
    // Each of these has a valid uevent, so only its name can keep it off the list.
    for (const char* name : {"hidraw", "hidrawX", "hidraw1a", "hidraw-1", "uhid", "xhidraw4"}) {
        tree.AddNode(name, Uevent("0003:00001209:0000000A"));
    }
    tree.AddNode("hidraw3", Uevent("0003:00001209:0000000A"));

    EXPECT_EQ(Paths(EnumerateHidraw(tree.Sys(), tree.Dev())),
              std::vector<std::string>{tree.DevPath("hidraw3")});
}

TEST(LinuxHidrawEnumeration, NothingToListGivesAnEmptyList) {
    SysfsTree tree;
    ASSERT_TRUE(tree.Ok());
    EXPECT_TRUE(EnumerateHidraw(tree.Sys(), tree.Dev()).empty()) << "no class directory";
    tree.MakeClassDir();
    EXPECT_TRUE(EnumerateHidraw(tree.Sys(), tree.Dev()).empty()) << "empty class directory";
}

// Indexing by position relies on the ordering by node number. The complete node comes last, to
// show that the bare ones before it do not end the listing.
TEST(LinuxHidrawEnumeration, NodeWithoutUeventIsListedWithoutIds) {
    SysfsTree tree;
    ASSERT_TRUE(tree.Ok());
    tree.AddNode("hidraw0", std::nullopt);
    fs::create_directories(tree.ClassDir() / "hidraw1");  // no device link at all
    tree.AddNode("hidraw2", Uevent("0003:00001209:0000000C"));

    const std::vector<HidInterfaceInfo> listed = EnumerateHidraw(tree.Sys(), tree.Dev());
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_FALSE(listed[0].idsKnown);
    EXPECT_FALSE(listed[1].idsKnown);
    EXPECT_TRUE(listed[2].idsKnown);
    EXPECT_EQ(listed[2].productId, 0x000C);
}

// When idsKnown is false, both IDs are expected to be 0.
struct UeventCase {
    const char* name;
    std::string uevent;
    bool idsKnown;
    uint16_t vendorId;
    uint16_t productId;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const UeventCase& c, std::ostream* os) {
    *os << c.name;
}

class LinuxHidrawHidIdLine : public testing::TestWithParam<UeventCase> {};

// A malformed line costs the node its IDs, not its place in the list: size and path are checked
// for every case.
TEST_P(LinuxHidrawHidIdLine, GivesIdsOnlyFromAWellFormedLine) {
    const UeventCase& c = GetParam();
    SysfsTree tree;
    ASSERT_TRUE(tree.Ok());
    tree.AddNode("hidraw0", c.uevent);

    const std::vector<HidInterfaceInfo> listed = EnumerateHidraw(tree.Sys(), tree.Dev());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, tree.DevPath("hidraw0"));
    EXPECT_EQ(listed[0].idsKnown, c.idsKnown);
    EXPECT_EQ(listed[0].vendorId, c.vendorId);
    EXPECT_EQ(listed[0].productId, c.productId);
}

// IDs keep the low 16 bits of their field: 00011209 gives 0x1209 and FFFF000A gives 0x000A. Length
// counts as well as value: 000001209 is refused for its ninth digit, although the number would
// fit.
const UeventCase kUeventCases[] = {
    {"AsTheKernelWritesIt",
     "DRIVER=hid-generic\nHID_ID=0003:00001209:0000000A\nHID_NAME=Tolvex Pad\n"
     "HID_PHYS=usb-0000:00:14.0-1/input0\nMODALIAS=hid:b0003g0001v00001209p0000000A\n",
     true, 0x1209, 0x000A},
    {"IdsFrom8000Up", Uevent("0005:0000F00D:0000BEEF"), true, 0xF00D, 0xBEEF},
    {"LowerCaseHex", Uevent("0003:0000abcd:0000ef01"), true, 0xABCD, 0xEF01},
    {"HighBitsDropped", Uevent("0003:00011209:FFFF000A"), true, 0x1209, 0x000A},
    {"LastLineWithoutNewline", "DRIVER=hid-generic\nHID_ID=0003:00001209:0000000B", true, 0x1209,
     0x000B},
    {"NoHidIdLine", "DRIVER=hid-generic\nHID_NAME=Pad\n", false, 0, 0},
    {"EmptyFile", "", false, 0, 0},
    {"ProductMissing", Uevent("0003:00001209"), false, 0, 0},
    {"ProductEmpty", Uevent("0003:00001209:"), false, 0, 0},
    {"BusEmpty", Uevent(":00001209:0000000A"), false, 0, 0},
    {"NotHex", Uevent("0003:0000120G:0000000A"), false, 0, 0},
    {"ExtraField", Uevent("0003:00001209:0000000A:0001"), false, 0, 0},
    {"FieldTooLong", Uevent("0003:000001209:0000000A"), false, 0, 0},
    {"SignedField", Uevent("0003:+0001209:0000000A"), false, 0, 0},
    {"SpaceAfterKey", Uevent(" 0003:00001209:0000000A"), false, 0, 0},
    {"KeyWithPrefix", "XHID_ID=0003:00001209:0000000A\n", false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Uevents, LinuxHidrawHidIdLine, testing::ValuesIn(kUeventCases),
                         [](const testing::TestParamInfo<UeventCase>& info) {
                             // Test names must be unique and free of spaces and punctuation, so
                             // the case names are single words.
                             return std::string(info.param.name);
                         });

}  // namespace
