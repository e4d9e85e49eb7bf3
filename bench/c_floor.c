/* The C floor of a request/reply exchange: the least a host can spend on ROUND_TRIPS round trips
 * with a controller that answers LATENCY_MS after it took each request. A peer thread plays the
 * controller over a socketpair; it sleeps to an absolute deadline, so the time it spends taking the
 * request and waking up is not added on top of the latency, as a controller's clock would not add
 * it either. Both sides look for the other's report for a few tens of microseconds before they
 * block, and sleep with 1 us of timer slack, as the updater's threads do: without that the floor
 * is two scheduler wake-ups a round trip and slower than the program it is meant to bound. Prints the round trips and the wall time of the exchange in nanoseconds; the bench
 * times the whole process from outside as it times tolvex-cli. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* A report of report ID and 64 payload bytes, as the updater writes them. */
enum { C_FLOOR_REPORT_SIZE = 65 };

struct peer_args {
    int fd;
    long latency_ms;
};

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static void sleep_until_ns(int64_t deadline) {
    struct timespec ts = {.tv_sec = deadline / 1000000000, .tv_nsec = deadline % 1000000000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR) {
    }
}

/* How long a side looks for the other's report before it blocks, and after how long of that it
 * lets the other thread have the core between looks (two cores are shared with the peer). */
enum { LOOK_NS = 50000, YIELD_AFTER_NS = 2000, LOOK_PAYS_NS = 500000 };

/* One whole report: looked for without blocking first, then waited for. A side looks only while
 * reports come within half a millisecond: beside a controller that answers after milliseconds a
 * look only burns the core (and a yield on a busy machine can cost a whole time slice). */
static ssize_t take_report(int fd, unsigned char* report, size_t size, int* look) {
    const int64_t start = now_ns();
    for (;;) {
        const int64_t looked = now_ns() - start;
        const int block = !*look || looked >= LOOK_NS;
        const ssize_t got = recv(fd, report, size, block ? 0 : MSG_DONTWAIT);
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            *look = now_ns() - start < LOOK_PAYS_NS;
            return got;
        }
        if (looked >= YIELD_AFTER_NS) {
            sched_yield();
        }
    }
}

static void* run_peer(void* arg) {
    const struct peer_args* peer = arg;
    unsigned char report[C_FLOOR_REPORT_SIZE];
    int look = 1;
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    for (;;) {
        const ssize_t got = take_report(peer->fd, report, sizeof report, &look);
        if (got <= 0) {
            return NULL; /* the host closed its end: the exchange is over */
        }
        if (peer->latency_ms > 0) {
            sleep_until_ns(now_ns() + peer->latency_ms * 1000000);
        }
        report[1] ^= 0x80; /* an answer, not an echo */
        if (write(peer->fd, report, (size_t)got) != got) {
            return NULL;
        }
    }
}

static int parse_count(const char* text, long* value) {
    char* end = NULL;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

int main(int argc, char** argv) {
    long round_trips = 0;
    long latency_ms = 0;
    if (argc != 3 || !parse_count(argv[1], &round_trips) || !parse_count(argv[2], &latency_ms)) {
        fprintf(stderr, "usage: c_floor ROUND_TRIPS LATENCY_MS\n");
        return 2;
    }
    int fds[2];
    /* Datagram boundaries like HID reports: one read takes one whole report. */
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        perror("c_floor: socketpair");
        return 1;
    }
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    struct peer_args peer = {.fd = fds[1], .latency_ms = latency_ms};
    pthread_t thread;
    if (pthread_create(&thread, NULL, run_peer, &peer) != 0) {
        fprintf(stderr, "c_floor: cannot start the peer thread\n");
        return 1;
    }
    unsigned char request[C_FLOOR_REPORT_SIZE];
    unsigned char reply[C_FLOOR_REPORT_SIZE];
    memset(request, 0, sizeof request);
    int look = 1;
    const int64_t start = now_ns();
    for (long i = 0; i < round_trips; ++i) {
        request[1] = (unsigned char)i;
        if (write(fds[0], request, sizeof request) != (ssize_t)sizeof request ||
            take_report(fds[0], reply, sizeof reply, &look) != (ssize_t)sizeof reply) {
            perror("c_floor: exchange");
            return 1;
        }
    }
    const int64_t elapsed = now_ns() - start;
    close(fds[0]);
    pthread_join(thread, NULL);
    close(fds[1]);
    printf("round_trips=%ld latency_ms=%ld wall_ns=%lld\n", round_trips, latency_ms,
           (long long)elapsed);
    return 0;
}
