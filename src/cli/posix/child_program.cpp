#include "cli/child_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

std::optional<std::string> OwnProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    return std::string(path, static_cast<size_t>(length));
}

std::optional<int> RunChildProgram(const std::string& program,
                                   const std::vector<std::string>& arguments, std::string* reason) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        *reason = std::strerror(error);
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            *reason = std::strerror(errno);
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status)) {
        *reason = WIFSIGNALED(status)
                      ? std::string("ended by signal ") + strsignal(WTERMSIG(status))
                      : std::string("did not exit");
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}
