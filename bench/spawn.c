/* tolvex-bench-spawn: runs one command as a child and reports what the bench needs of it, so that
 * the bench's own interpreter never becomes the child's parent image.
 *
 *   tolvex-bench-spawn FD COMMAND [ARG...]
 *
 * The child inherits standard input, output and error. After the child's exit this writes one
 * line to file descriptor FD (which the child does not get):
 *   "start_ns=S end_ns=E status=X utime_ns=U stime_ns=K maxrss_kib=M"
 * S is CLOCK_MONOTONIC just before the fork, E when wait4 returned; X is the exit status (128 + the
 * signal for a child killed by one, 127 when the command could not be run); U, K and M come from
 * wait4's resource usage of the child alone.
 *
 * Why not the bench's own fork: ru_maxrss keeps the largest resident size a process had, and a
 * child forked from a large interpreter starts with the interpreter's pages counted (exec records
 * the old image's peak). This launcher is small, and it forks with vfork, so the command's figure
 * is its own plus at most this launcher's few hundred KiB. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int64_t timeval_ns(struct timeval tv) {
    return (int64_t)tv.tv_sec * 1000000000 + (int64_t)tv.tv_usec * 1000;
}

int main(int argc, char** argv) {
    char* end = NULL;
    const long fd = argc >= 3 ? strtol(argv[1], &end, 10) : -1;
    if (argc < 3 || end == argv[1] || *end != '\0' || fd < 0) {
        fprintf(stderr, "usage: tolvex-bench-spawn FD COMMAND [ARG...]\n");
        return 2;
    }
    /* The report descriptor is ours, not the child's. */
    if (fcntl((int)fd, F_SETFD, FD_CLOEXEC) != 0) {
        perror("tolvex-bench-spawn: report descriptor");
        return 2;
    }
    const int64_t start = now_ns();
    const pid_t child = vfork();
    if (child < 0) {
        perror("tolvex-bench-spawn: vfork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    pid_t waited;
    while ((waited = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    const int64_t finish = now_ns();
    if (waited != child) {
        perror("tolvex-bench-spawn: wait4");
        return 2;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    dprintf((int)fd,
            "start_ns=%lld end_ns=%lld status=%d utime_ns=%lld stime_ns=%lld maxrss_kib=%ld\n",
            (long long)start, (long long)finish, code, (long long)timeval_ns(usage.ru_utime),
            (long long)timeval_ns(usage.ru_stime), usage.ru_maxrss);
    return 0;
}
