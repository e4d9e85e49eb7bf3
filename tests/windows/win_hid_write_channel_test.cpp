// The synchronous write channel on a message pipe standing in for a HID interface, and its
// exclusive lock.

#include <gtest/gtest.h>

#include <string>

#include "device/windows/win_hid_channels.h"
#include "message_pipe.h"

namespace {

TEST(WinHidWriteChannel, SendsEachReportWholeAsOneReport) {
    MessagePipe pipe = MakeMessagePipe(GENERIC_WRITE, 0);
    CWinHidWriteChannel channel(std::move(pipe.channel), pipe.path);
    // The two lengths the envelope writes: mode 1 (0x81 + 63) and modes 2 and 3 (0x00 + 64).
    Bytes mode1 = Pattern(64, 1);
    mode1[0] = 0x81;
    Bytes mode2 = Pattern(65, 1);
    mode2[0] = 0x00;
    ASSERT_TRUE(channel.WriteReport(mode1.data(), mode1.size()));
    ASSERT_TRUE(channel.WriteReport(mode2.data(), mode2.size()));
    EXPECT_EQ(ReceiveReport(pipe.device.Get()), mode1);
    EXPECT_EQ(ReceiveReport(pipe.device.Get()), mode2);
}

TEST(WinHidWriteChannel, WriteToAPeerThatLeftFails) {
    MessagePipe pipe = MakeMessagePipe(GENERIC_WRITE, 0);
    CWinHidWriteChannel channel(std::move(pipe.channel), pipe.path);
    pipe.device.Reset();
    const Bytes report = Pattern(65, 0);
    EXPECT_FALSE(channel.WriteReport(report.data(), report.size()));
}

// Two channels on one interface, as two programs (or two copies of this one) would hold them.
class WinHidWriteLock : public testing::Test {
protected:
    WinHidWriteLock()
        : m_First(MakeMessagePipe(GENERIC_WRITE, 0)), m_Second(MakeMessagePipe(GENERIC_WRITE, 0)) {}

    // Both keyed on one path, in different case: Windows lists one interface in either.
    std::unique_ptr<CWinHidWriteChannel> Channel(MessagePipe& pipe, const std::string& key) {
        return std::make_unique<CWinHidWriteChannel>(std::move(pipe.channel), key);
    }

    const std::string m_Key = "\\\\?\\hid#vid_1209&pid_000a#7&1a2b&0&0000#{test-" +
                              std::to_string(::GetCurrentProcessId()) + "}";
    MessagePipe m_First;
    MessagePipe m_Second;
};

TEST_F(WinHidWriteLock, HolderExcludesEveryOtherChannelOfThePathUntilItLetsGo) {
    auto first = Channel(m_First, m_Key);
    std::string upper = m_Key;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    auto second = Channel(m_Second, upper);

    EXPECT_EQ(first->TryLockExclusive(), HidError::None);
    EXPECT_EQ(first->TryLockExclusive(), HidError::None) << "held through this channel already";
    EXPECT_EQ(second->TryLockExclusive(), HidError::InUse);

    first->UnlockExclusive();
    EXPECT_EQ(second->TryLockExclusive(), HidError::None);
    EXPECT_EQ(first->TryLockExclusive(), HidError::InUse);

    second.reset();  // the lock goes with the channel
    EXPECT_EQ(first->TryLockExclusive(), HidError::None);
}

TEST_F(WinHidWriteLock, ChannelsOfOtherPathsDoNotExcludeEachOther) {
    auto first = Channel(m_First, m_Key);
    auto second = Channel(m_Second, m_Key + "-other");
    EXPECT_EQ(first->TryLockExclusive(), HidError::None);
    EXPECT_EQ(second->TryLockExclusive(), HidError::None);
}

TEST(WinHidLockName, IsAValidObjectNameWhateverThePath) {
    const std::string longPath = "\\\\?\\hid#" + std::string(400, 'x');
    for (const std::string& path : {std::string("\\\\?\\hid#vid_1209&pid_000a"), longPath,
                                    std::string("\xff\xfe not UTF-8")}) {
        const std::wstring name = HidLockName(path);
        const std::wstring prefix = L"Global\\";
        ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0);
        // Past the namespace: no backslash, which would name a folder, and within MAX_PATH.
        EXPECT_EQ(name.find(L'\\', prefix.size()), std::wstring::npos);
        EXPECT_LT(name.size(), static_cast<size_t>(MAX_PATH));
    }
    EXPECT_NE(HidLockName("\\\\?\\hid#vid_1209&pid_000a"),
              HidLockName("\\\\?\\hid#vid_1209&pid_000b"));
}

}  // namespace
