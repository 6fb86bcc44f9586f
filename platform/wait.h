// The PC program's waits: delay, the idle wait and the wait for a key. While
// it waits, the ticks run, the screen goes out, keys are read and the audio
// thread is served.
#pragma once
#include <cstdint>

namespace pc {

bool wait_until(int64_t deadline_ns, bool stop_on_key);  // ticks run and the screen is sent meanwhile; true if a key waits
void delay(uint16_t ms);                       // sleep to an absolute deadline chained to the previous delay
void idle_wait(uint32_t ticks);                // until a key waits or the next `ticks` ticks have come due; at once if a key waits or a tick ran since the last idle wait

}  // namespace pc
