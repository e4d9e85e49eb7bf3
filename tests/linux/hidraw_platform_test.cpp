// CHidrawPlatform without hardware: how opens fail, that nothing it opens outlives its owner, and
// that the hot-plug monitor can be polled without blocking.
//
// What only a real kernel can show (the kernel-hid lab runs it under qemu): a successful
// HIDIOCGRAWINFO and descriptor read, so a full OpenHid and a search that matches; ENODEV when an
// interface leaves between listing and open (mapped to Gone); and arrival and removal events
// coming through the monitor. Here no node is a hidraw node, so OpenHid is exercised only as far
// as its failures, and the channels' own lifetimes on socket pairs.

#include "device/linux/hidraw_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/device_change.h"
#include "device/hid.h"
#include "device/linux/hidraw_channels.h"
#include "device/linux/unique_fd.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tolvex-hidraw-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_Path = pattern;
        }
    }
    ~TempDir() {
        if (!m_Path.empty()) {
            std::error_code ec;
            fs::remove_all(m_Path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !m_Path.empty(); }
    std::string operator/(const std::string& name) const { return (m_Path / name).string(); }
    std::string Path() const { return m_Path.string(); }

    std::string AddFile(const std::string& name) const {
        const std::string path = *this / name;
        std::ofstream(path) << "not a hidraw node";
        return path;
    }

private:
    fs::path m_Path;
};

size_t OpenFdCount() {
    // The iterator's own descriptor is counted every time, so counts compare fairly.
    return static_cast<size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

enum class OpenKind { Device, Write, Read };
constexpr OpenKind kOpenKinds[] = {OpenKind::Device, OpenKind::Write, OpenKind::Read};

const char* KindName(OpenKind kind) {
    switch (kind) {
        case OpenKind::Device:
            return "OpenDevice";
        case OpenKind::Write:
            return "OpenWriteChannel";
        case OpenKind::Read:
            return "OpenReadChannel";
    }
    return "?";
}

struct OpenOutcome {
    bool opened = false;
    HidError error = HidError::None;
};

OpenOutcome Open(IHidPlatform& platform, OpenKind kind, const std::string& path) {
    OpenOutcome outcome;
    switch (kind) {
        case OpenKind::Device:
            outcome.opened = platform.OpenDevice(path, &outcome.error) != nullptr;
            break;
        case OpenKind::Write:
            outcome.opened = platform.OpenWriteChannel(path, &outcome.error) != nullptr;
            break;
        case OpenKind::Read:
            outcome.opened = platform.OpenReadChannel(path, &outcome.error) != nullptr;
            break;
    }
    return outcome;
}

// --- Open failures ---------------------------------------------------------------------------

struct OpenErrorCase {
    const char* name;
    std::string (*makePath)(const TempDir& dir);
    HidError expected;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class LinuxHidrawOpenError : public testing::TestWithParam<OpenErrorCase> {};

TEST_P(LinuxHidrawOpenError, EveryOpenNamesTheCause) {
    const OpenErrorCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = c.makePath(dir);
    CHidrawPlatform platform(dir / "sys", dir.Path());

    for (OpenKind kind : kOpenKinds) {
        SCOPED_TRACE(KindName(kind));
        const OpenOutcome outcome = Open(platform, kind, path);
        EXPECT_FALSE(outcome.opened);
        EXPECT_EQ(outcome.error, c.expected) << HidErrorName(outcome.error);
    }
}

const OpenErrorCase kOpenErrorCases[] = {
    {"NoSuchNode", [](const TempDir& dir) { return dir / "hidraw9"; }, HidError::NotFound},
    {"PathThroughAFile", [](const TempDir& dir) { return dir.AddFile("hidraw0") + "/hidraw1"; },
     HidError::NotFound},
    // A node nothing stands behind answers ENXIO, as a device node of an unloaded driver does.
    {"SocketNode",
     [](const TempDir& dir) {
         const std::string path = dir / "hidraw0";
         CUniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         if (::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
             ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
         }
         return path;
     },
     HidError::NotFound},
    // Read-only, a directory opens; it is the descriptor query that fails then.
    {"Directory", [](const TempDir& dir) { return dir.Path(); }, HidError::Io},
};

INSTANTIATE_TEST_SUITE_P(Paths, LinuxHidrawOpenError, testing::ValuesIn(kOpenErrorCases),
                         [](const testing::TestParamInfo<OpenErrorCase>& info) {
                             return std::string(info.param.name);
                         });

// Drops, for the calling thread only, the capabilities that let root open any file regardless of
// its mode (Linux keeps capabilities per thread). False when the system does not allow it.
bool DropFileAccessOverrideInThisThread() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(LinuxHidrawOpen, NodeWithoutPermissionIsAccessDenied) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.AddFile("hidraw0");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    CHidrawPlatform platform(dir / "sys", dir.Path());

    // On a thread of its own, so the capabilities of the rest of the test program stay as they
    // were (a test run as root would otherwise open the file anyway).
    bool dropped = false;
    std::vector<OpenOutcome> outcomes;
    std::thread([&] {
        dropped = DropFileAccessOverrideInThisThread();
        if (dropped) {
            for (OpenKind kind : kOpenKinds) {
                outcomes.push_back(Open(platform, kind, path));
            }
        }
    }).join();
    if (!dropped) {
        GTEST_SKIP() << "cannot give up file access capabilities here";
    }

    ASSERT_EQ(outcomes.size(), std::size(kOpenKinds));
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(KindName(kOpenKinds[i]));
        EXPECT_FALSE(outcomes[i].opened);
        EXPECT_EQ(outcomes[i].error, HidError::AccessDenied) << HidErrorName(outcomes[i].error);
    }
}

TEST(LinuxHidrawOpen, FileThatIsNoHidrawNodeYieldsNoIdsAndNoReadChannel) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.AddFile("hidraw0");
    CHidrawPlatform platform(dir / "sys", dir.Path());

    HidError error = HidError::None;
    std::unique_ptr<IHidDeviceHandle> device = platform.OpenDevice(path, &error);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(error, HidError::None);
    uint16_t vendor = 0x1111;
    uint16_t product = 0x2222;
    EXPECT_FALSE(device->GetAttributes(vendor, product));
    EXPECT_EQ(vendor, 0x1111);
    EXPECT_EQ(product, 0x2222);

    EXPECT_NE(platform.OpenWriteChannel(path, &error), nullptr);
    EXPECT_EQ(error, HidError::None);
    // Without a descriptor the layout of its reports is unknown: refused rather than guessed.
    EXPECT_EQ(platform.OpenReadChannel(path, &error), nullptr);
    EXPECT_EQ(error, HidError::Io);
}

// --- Descriptor lifetimes --------------------------------------------------------------------

TEST(LinuxHidrawFdLifetime, PlatformOpensReleaseTheirDescriptors) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.AddFile("hidraw0");
    CHidrawPlatform platform(dir / "sys", dir.Path());
    auto openAll = [&] {
        uint16_t vendor = 0;
        uint16_t product = 0;
        std::unique_ptr<IHidDeviceHandle> device = platform.OpenDevice(path, nullptr);
        if (device) {
            device->GetAttributes(vendor, product);
        }
        std::unique_ptr<IHidWriteChannel> write = platform.OpenWriteChannel(path, nullptr);
        // Fails after its open() succeeded: the descriptor must not stay behind.
        std::unique_ptr<IHidReadChannel> read = platform.OpenReadChannel(path, nullptr);
        return device != nullptr && write != nullptr && read == nullptr;
    };
    ASSERT_TRUE(openAll());  // anything opened lazily once is in the count from here on

    const size_t before = OpenFdCount();
    {
        // The count does see what is held.
        std::unique_ptr<IHidDeviceHandle> device = platform.OpenDevice(path, nullptr);
        std::unique_ptr<IHidWriteChannel> write = platform.OpenWriteChannel(path, nullptr);
        EXPECT_EQ(OpenFdCount(), before + 2);
    }
    for (int i = 0; i < 20; ++i) {
        openAll();
    }
    EXPECT_EQ(OpenFdCount(), before);
}

TEST(LinuxHidrawFdLifetime, ChannelsCloseWhatTheyWereGiven) {
    const size_t before = OpenFdCount();
    for (int i = 0; i < 20; ++i) {
        int fds[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        CUniqueFd peer(fds[1]);
        if (i % 2 == 0) {
            CHidrawReadChannel read(CUniqueFd(fds[0]), i % 4 == 0);
        } else {
            CHidrawWriteChannel write{CUniqueFd(fds[0])};
        }
    }
    EXPECT_EQ(OpenFdCount(), before);
}

// A sysfs tree listing three interfaces whose nodes are plain files: every search opens each of
// them and must close each again, since none answers with IDs.
TEST(LinuxHidrawFdLifetime, RepeatedSearchesAndOpensOnCHidDoNotGrow) {
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const char* name : {"hidraw0", "hidraw1", "hidraw2"}) {
        fs::create_directories(fs::path(dir / "sys") / "class" / "hidraw" / name / "device");
        std::ofstream(fs::path(dir / "sys") / "class" / "hidraw" / name / "device" / "uevent")
            << "HID_ID=0003:00001209:0000000A\n";
        dir.AddFile(name);
    }
    auto platform = std::make_shared<CHidrawPlatform>(dir / "sys", dir.Path());
    ASSERT_EQ(platform->EnumerateInterfaces().size(), 3u);
    CHid hid(platform);
    hid.FindDevice();
    hid.OpenHid();

    const size_t before = OpenFdCount();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(hid.FindDevice(), 0);
        EXPECT_EQ(hid.OpenHid(), 0);
    }
    EXPECT_EQ(OpenFdCount(), before);
    // With no interface matched there is no path to open; the cause is kept.
    EXPECT_EQ(hid.LastOpenError(), HidError::NotFound);
}

// --- Hot-plug monitor ------------------------------------------------------------------------

TEST(LinuxUdevWatch, MonitorCanBePolledWithoutBlockingAndIsReleased) {
    CHidrawPlatform platform;
    HidError error = HidError::None;
    std::unique_ptr<IHidWatch> watch = platform.WatchInterfaces(&error);
    if (!watch) {
        GTEST_SKIP() << "no uevent monitor on this system: " << HidErrorName(error);
    }
    const int fd = watch->NotifyFd();
    ASSERT_GE(fd, 0);
    // TakeEvents drains until the socket runs dry, so a blocking socket would hang the caller's
    // event loop on the first empty read.
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // Nothing is plugged in here, but a device that happened to come or go may be reported;
    // only the two kinds of event may come out.
    for (uint32_t event : watch->TakeEvents()) {
        EXPECT_TRUE(event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) << event;
    }
    watch.reset();

    const size_t before = OpenFdCount();
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(platform.WatchInterfaces(nullptr), nullptr);
    }
    EXPECT_EQ(OpenFdCount(), before);
}

}  // namespace
