// --wait: the session serves the window's arrival notification (a search, then the version
// query) while it waits, and gives up when its time is over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "cli/dialog_session.h"
#include "cli/link_gate.h"
#include "cli/single_path_platform.h"
#include "sim/sim_hid_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// The simulated controllers, with row 1 plugged in at the moment the first search registers for
// notifications: after its listing, before any watch exists, so no arrival is ever sent.
class PlugAtRegistrationPlatform : public IHidPlatform {
public:
    explicit PlugAtRegistrationPlatform(std::shared_ptr<CSimHidPlatform> sim) : m_Sim(std::move(sim)) {}
    std::vector<HidInterfaceInfo> EnumerateInterfaces() override { return m_Sim->EnumerateInterfaces(); }
    std::unique_ptr<IHidDeviceHandle> OpenDevice(const std::string& path, HidError* error) override {
        return m_Sim->OpenDevice(path, error);
    }
    std::unique_ptr<IHidWriteChannel> OpenWriteChannel(const std::string& path,
                                                       HidError* error) override {
        return m_Sim->OpenWriteChannel(path, error);
    }
    std::unique_ptr<IHidReadChannel> OpenReadChannel(const std::string& path,
                                                     HidError* error) override {
        return m_Sim->OpenReadChannel(path, error);
    }
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override {
        m_Sim->Plug(1);
        return m_Sim->WatchInterfaces(error);
    }

private:
    std::shared_ptr<CSimHidPlatform> m_Sim;
};

// A watch that has no descriptor, as on Windows: it wakes its owner through the callback, and
// the owner asks it for the events.
class CWatchWithoutFd : public IHidWatch {
public:
    explicit CWatchWithoutFd(std::unique_ptr<IHidWatch> inner) : m_Inner(std::move(inner)) {}
    int NotifyFd() const override { return -1; }
    std::vector<uint32_t> TakeEvents() override { return m_Inner->TakeEvents(); }
    void SetNotifyCallback(std::function<void()> wake) override {
        m_Inner->SetNotifyCallback(std::move(wake));
    }

private:
    std::unique_ptr<IHidWatch> m_Inner;
};

class CPlatformWithoutFd : public CSinglePathPlatform {
public:
    using CSinglePathPlatform::CSinglePathPlatform;
    std::unique_ptr<IHidWatch> WatchInterfaces(HidError* error) override {
        std::unique_ptr<IHidWatch> inner = CSinglePathPlatform::WatchInterfaces(error);
        return inner ? std::make_unique<CWatchWithoutFd>(std::move(inner)) : nullptr;
    }
};

class DialogSessionWaitTest : public testing::Test {
protected:
    DialogSessionWaitTest() : m_Sim(std::make_shared<CSimHidPlatform>()), m_Out(std::tmpfile()) {
        MakeSession(m_Sim);
    }
    // The session sees the controllers through `platform` (all of them, or one path).
    void MakeSession(std::shared_ptr<IHidPlatform> platform) {
        ConsoleViewOptions options;
        options.out = m_Out;
        m_Session.reset();
        m_Session = std::make_unique<CDialogSession>(std::make_shared<CLinkGate>(platform), nullptr,
                                                     options);
    }
    ~DialogSessionWaitTest() override {
        if (m_Plugger.joinable()) {
            m_Plugger.join();
        }
        m_Session.reset();
        std::fclose(m_Out);
    }

    void PlugLater(int row, std::chrono::milliseconds after) {
        m_Plugger = std::thread([this, row, after] {
            std::this_thread::sleep_for(after);
            m_Sim->Plug(row);
        });
    }

    std::shared_ptr<CSimHidPlatform> m_Sim;
    std::FILE* m_Out;
    std::unique_ptr<CDialogSession> m_Session;
    std::thread m_Plugger;
};

TEST_F(DialogSessionWaitTest, ControllerPluggedInDuringTheWaitIsFoundAndQueried) {
    ASSERT_FALSE(m_Session->Start());
    PlugLater(1, std::chrono::milliseconds(200));
    const auto start = Clock::now();
    EXPECT_TRUE(m_Session->WaitForArrival(30));
    // Found on its arrival, not at the end of the wait.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    // The window's reaction to the arrival ran: the version query's caption.
    EXPECT_NE(m_Session->View().Caption().find("GamePad V"), std::string::npos)
        << m_Session->View().Caption();
    EXPECT_TRUE(m_Session->View().ButtonEnabled());
}

TEST_F(DialogSessionWaitTest, ControllerPluggedInBeforeTheRegistrationIsFoundWithoutAnArrival) {
    MakeSession(std::make_shared<PlugAtRegistrationPlatform>(m_Sim));
    ASSERT_FALSE(m_Session->Start());
    const auto start = Clock::now();
    EXPECT_TRUE(m_Session->WaitForArrival(30));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(m_Session->View().Caption().find("GamePad V"), std::string::npos)
        << m_Session->View().Caption();
    EXPECT_TRUE(m_Session->View().ButtonEnabled());
}

TEST_F(DialogSessionWaitTest, NoArrivalEndsTheWaitWhenItsTimeIsOver) {
    ASSERT_FALSE(m_Session->Start());
    const auto start = Clock::now();
    EXPECT_FALSE(m_Session->WaitForArrival(1));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(DialogSessionWaitTest, WithOnePathChosenAnotherControllerDoesNotEndTheWait) {
    MakeSession(std::make_shared<CSinglePathPlatform>(m_Sim, CSimHidPlatform::PathOfRow(3)));
    ASSERT_FALSE(m_Session->Start());
    PlugLater(1, std::chrono::milliseconds(100));
    EXPECT_FALSE(m_Session->WaitForArrival(1));
    m_Plugger.join();
    PlugLater(3, std::chrono::milliseconds(100));
    EXPECT_TRUE(m_Session->WaitForArrival(30));
}

// With no descriptor to watch the session asks the watch on its own, so an arrival still ends the
// wait instead of the wait being refused or running out.
TEST_F(DialogSessionWaitTest, ArrivalSeenFromAWatchWithoutADescriptor) {
    MakeSession(std::make_shared<CPlatformWithoutFd>(m_Sim, CSimHidPlatform::PathOfRow(1)));
    ASSERT_FALSE(m_Session->Start());
    PlugLater(1, std::chrono::milliseconds(100));
    EXPECT_TRUE(m_Session->WaitForArrival(30));
    // The window's reaction to the arrival ran too: the version query's caption.
    EXPECT_NE(m_Session->View().Caption().find("GamePad V"), std::string::npos)
        << m_Session->View().Caption();
}

TEST_F(DialogSessionWaitTest, NoWaitAsked) {
    ASSERT_FALSE(m_Session->Start());
    const auto start = Clock::now();
    EXPECT_FALSE(m_Session->WaitForArrival(0));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
