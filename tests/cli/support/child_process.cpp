/*
 * Runs a program with its output captured, and bounds each wait on it by a deadline. The
 * constructor starts the child with its stdout and stderr on pipes and gets a descriptor that
 * reports its end. Pump is the single step that polls all three, gathers text and reaps the child;
 * WaitForOutput and Wait repeat it until their condition or deadline is met. A descriptor set to
 * -1 means that stream is finished, and the destructor kills a child that is still running.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// The child's texts are compared with English ones, whatever the developer's locale.
std::vector<std::string> EnglishEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // LC_ALL and LC_MESSAGES outrank LANG, so they have to go or the value added below would
        // have no effect.
        if (name != "LANG" && name != "LANGUAGE" && name != "LC_ALL" && name != "LC_MESSAGES") {
            environment.push_back(text);
        }
    }
    environment.push_back("LANG=C.UTF-8");
    return environment;
}

// The pointers lead into the strings of the argument, which must outlive the spawn call and stay
// unchanged until then. The closing null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Takes at most one buffer per call; poll reports the rest again. End of file or a real error
// closes the descriptor and sets the caller's variable to -1, while EAGAIN and EINTR leave it open
// for the next round.
void ReadAvailable(int& fd, std::string& text) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

CChildProcess::CChildProcess(const std::string& program, const std::vector<std::string>& args,
                             ChildOptions options) {
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of the child; the dup2 actions below give it plain
    // copies as stdout and stderr.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    std::string input = "/dev/null";
    if (options.terminalInput) {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_Terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_Terminal < 0 || grantpt(m_Terminal) != 0 || unlockpt(m_Terminal) != 0 ||
            ptsname(m_Terminal) == nullptr) {
            throw std::runtime_error("no pseudo-terminal");
        }
        input = ptsname(m_Terminal);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(),
                                     options.terminalInput ? O_RDWR | O_NOCTTY : O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment = EnglishEnvironment();
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(environment);
    const int spawned = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr,
                                    argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed, or the pipes would not reach end of file when the
    // child exits and Wait would run to its deadline.
    close(out[1]);
    close(err[1]);
    m_Out = out[0];
    m_Err = err[0];
    if (spawned != 0) {
        close(m_Out);
        close(m_Err);
        if (m_Terminal >= 0) close(m_Terminal);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
    fcntl(m_Out, F_SETFL, O_NONBLOCK);
    fcntl(m_Err, F_SETFL, O_NONBLOCK);
    // A pidfd turns "the child ended" into something poll can wait on with the pipes.
    m_PidFd = static_cast<int>(syscall(SYS_pidfd_open, m_Pid, 0));
    if (m_PidFd < 0) {
        Reap(true);
        throw std::runtime_error("pidfd_open failed");
    }
}

CChildProcess::~CChildProcess() {
    Reap(true);
    // The terminal's master end stays open until here, because closing it would hang up the
    // child's input.
    for (int fd : {m_Out, m_Err, m_PidFd, m_Terminal}) {
        if (fd >= 0) close(fd);
    }
}

void CChildProcess::Reap(bool kill) {
    // A reaped pid can be given to another process, so it must not be signalled or waited for
    // again.
    if (m_Ended || m_Pid < 0) {
        return;
    }
    if (kill) {
        ::kill(m_Pid, SIGKILL);
    }
    // After SIGKILL, or once the pidfd said so, the child is gone or going: this returns.
    while (waitpid(m_Pid, &m_Status, 0) < 0 && errno == EINTR) {
    }
    m_Ended = true;
}

// Handles one round of events. True means something was handled or a signal interrupted the poll,
// so the caller should check again; false means the time ran out or poll failed. poll skips
// negative descriptors, which is how finished streams and a reaped child drop out.
bool CChildProcess::Pump(int timeoutMs) {
    pollfd fds[3] = {{m_Out, POLLIN, 0}, {m_Err, POLLIN, 0}, {m_Ended ? -1 : m_PidFd, POLLIN, 0}};
    const int ready = poll(fds, 3, timeoutMs);
    if (ready <= 0) {
        return ready == 0 ? false : errno == EINTR;
    }
    // Any event counts, not just POLLIN: a pipe whose writers are gone may report only a hang-up,
    // and the read then finds its end.
    if (fds[0].revents != 0) ReadAvailable(m_Out, m_OutText);
    if (fds[1].revents != 0) ReadAvailable(m_Err, m_ErrText);
    if (fds[2].revents != 0) Reap(false);
    return true;
}

// The predicate gets all stdout text since the start, so text that arrived before the call also
// counts.
bool CChildProcess::WaitForOutput(const std::function<bool(const std::string&)>& seen,
                                  int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!seen(m_OutText)) {
        // The end of the child alone isn't enough, since its last text may still be in the pipe.
        if (m_Ended && m_Out < 0) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !Pump(static_cast<int>(left))) {
            return seen(m_OutText);
        }
    }
    return true;
}

void CChildProcess::Signal(int signal) {
    if (!m_Ended) {
        kill(m_Pid, signal);
    }
}

// With the read end gone, the child's next write to stdout fails with a broken pipe. The -1 also
// stops Wait from waiting for this stream.
void CChildProcess::CloseOutput() {
    if (m_Out >= 0) {
        close(m_Out);
        m_Out = -1;
    }
}

ChildResult CChildProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ChildResult result;
    // Until the child has ended and both pipes have reached their end.
    while (!m_Ended || m_Out >= 0 || m_Err >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !Pump(static_cast<int>(left))) {
            result.timedOut = true;
            Reap(true);
            break;
        }
    }
    // A child ended by a signal has no exit code: exited is false and exitCode is -1, as after a
    // timeout, but timedOut stays false.
    result.exited = !result.timedOut && WIFEXITED(m_Status);
    result.exitCode = result.exited ? WEXITSTATUS(m_Status) : -1;
    result.out = m_OutText;
    result.err = m_ErrText;
    return result;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     int timeoutMs) {
    CChildProcess child(program, args);
    return child.Wait(timeoutMs);
}
