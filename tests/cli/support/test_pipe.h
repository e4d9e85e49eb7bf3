// A pipe whose ends are C runtime descriptors, on every system, for tests of what waits on one.
// Windows' pipes cannot be made non-blocking: read only what a wait said is there.
#pragma once

struct TestPipe {
    TestPipe();
    ~TestPipe();
    TestPipe(const TestPipe&) = delete;
    TestPipe& operator=(const TestPipe&) = delete;

    int read = -1;
    int write = -1;
};
