// Runs tolvex-cli (or any program) as a child process for a test: standard input from /dev/null
// (no terminal), standard output and error captured, an English interface language, and every
// wait bounded. A child still running when its object goes away is killed and reaped, so a test
// that fails half-way leaves no process behind.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildResult {
    bool exited = false;   // false: killed by a signal, or by the bound
    int exitCode = -1;     // when exited
    bool timedOut = false; // the bound ran out and the child was killed
    std::string out;
    std::string err;
};

struct ChildOptions {
    // Standard input a pseudo-terminal that nobody types into, as a user who has not answered
    // yet: the program asks at its prompt instead of taking the answer for "no terminal".
    bool terminalInput = false;
};

class CChildProcess {
public:
    // Starts `program` with `args`; throws std::runtime_error when it cannot be started.
    CChildProcess(const std::string& program, const std::vector<std::string>& args,
                  ChildOptions options = {});
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Reads the child's output until `seen` holds for what it wrote to standard output so far,
    // or the child ends, or timeoutMs pass. True when `seen` held.
    bool WaitForOutput(const std::function<bool(const std::string& out)>& seen, int timeoutMs);
    void Signal(int signal);
    // The reader of the child's standard output goes away, as `| head` does once it has its
    // lines: the child's next write to it fails. What it wrote before stays in the result.
    void CloseOutput();
    // Waits at most timeoutMs for the child to end (killing it then), and collects its output.
    ChildResult Wait(int timeoutMs);

private:
    // One poll round over the pipes and the process; false once the deadline has passed.
    bool Pump(int timeoutMs);
    void Reap(bool kill);

    pid_t m_Pid = -1;
    int m_PidFd = -1;
    int m_Out = -1;
    int m_Err = -1;
    int m_Terminal = -1;  // the pseudo-terminal's controlling side
    bool m_Ended = false;
    int m_Status = 0;
    std::string m_OutText;
    std::string m_ErrText;
};

// Starts, waits with the bound, returns everything.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     int timeoutMs);
