/* The C floor of a request/reply exchange: the least a host can spend on ROUND_TRIPS round trips
 * with a controller that answers LATENCY_MS after it took each request. A peer thread plays the
 * controller over a socketpair; it sleeps to an absolute deadline, so the time it spends taking the
 * request and waking up is not added on top of the latency, as a controller's clock would not add
 * it either. Prints the round trips and the wall time of the exchange in nanoseconds; the bench
 * times the whole process from outside as it times tolvex-cli. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static void* run_peer(void* arg) {
    const struct peer_args* peer = arg;
    unsigned char report[C_FLOOR_REPORT_SIZE];
    for (;;) {
        const ssize_t got = read(peer->fd, report, sizeof report);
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
    struct peer_args peer = {.fd = fds[1], .latency_ms = latency_ms};
    pthread_t thread;
    if (pthread_create(&thread, NULL, run_peer, &peer) != 0) {
        fprintf(stderr, "c_floor: cannot start the peer thread\n");
        return 1;
    }
    unsigned char request[C_FLOOR_REPORT_SIZE];
    unsigned char reply[C_FLOOR_REPORT_SIZE];
    memset(request, 0, sizeof request);
    const int64_t start = now_ns();
    for (long i = 0; i < round_trips; ++i) {
        request[1] = (unsigned char)i;
        if (write(fds[0], request, sizeof request) != (ssize_t)sizeof request ||
            read(fds[0], reply, sizeof reply) != (ssize_t)sizeof reply) {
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
