#include "base/timer_slack.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

void SetThreadTimerSlack(uint64_t nanoseconds) {
#ifdef __linux__
    // 0 would mean "back to the process's default", not "no slack".
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds == 0 ? 1 : nanoseconds), 0, 0,
          0);
#else
    (void)nanoseconds;
#endif
}
