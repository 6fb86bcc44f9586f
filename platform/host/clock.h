// The host's clocks.
#pragma once
#include <cstdint>

namespace pc {

int64_t monotonic_ns();                        // the monotonic clock, nanoseconds
int64_t wall_time_s();                         // seconds since 1970

}  // namespace pc
