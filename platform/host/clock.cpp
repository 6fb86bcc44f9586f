// The host's clocks: the monotonic one, on which every wait and every device
// of the PC keeps its time, and the wall clock the PC's clock shows.
#include "clock.h"

#include <ctime>

#include "../pc/pctimer.h"

namespace pc {

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
}

int64_t wall_time_s()
{
    return static_cast<int64_t>(::time(nullptr));
}

}  // namespace pc
