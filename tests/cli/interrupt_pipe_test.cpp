// Ctrl-C reaches the loop as bytes in the interrupt pipe, one per press, and wakes a wait on it:
// what the session's "two presses cut the link" rests on, on every system.
#include "cli/interrupt_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli/fd_wait.h"
#include "support/console_interrupt.h"

namespace {

// A bound on each wait, so a press that never arrives fails the test instead of hanging it.
constexpr int kBoundMs = 20000;

TEST(CliInterruptPipeTest, EveryPressIsCountedAndWakesTheWait) {
    CInterruptPipe pipe;
    CFdWait wait;
    if (!SendConsoleInterrupt()) {
        // cli.windows.console_interrupt gives the program a console and sets this.
        if (std::getenv("TOLVEX_TEST_CONSOLE") != nullptr) {
            FAIL() << "no Ctrl-C could be sent in the console this test was given";
        }
        GTEST_SKIP() << "this process has no console to send Ctrl-C in";
    }
    SendConsoleInterrupt();
    int taken = 0;
    // Windows runs its handler on a thread of its own: the presses arrive one after the other.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (taken < 2 && std::chrono::steady_clock::now() < deadline) {
        bool woken = false;
        if (!wait.Wait({pipe.Fd()}, kBoundMs, &woken).empty()) {
            taken += pipe.Take();
        }
    }
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(pipe.Take(), 0) << "a press counted twice";
}

TEST(CliInterruptPipeTest, OnlyOneAtATime) {
    CInterruptPipe first;
    EXPECT_THROW(CInterruptPipe second, std::logic_error);
}

}  // namespace
