// The PC program's waits: delay, the idle wait and the wait for a key. While
// it waits, the ticks run, the screen goes out and keys are read.
#pragma once
#include <cstdint>

namespace pc {

bool wait_until(int64_t deadline_ns, bool for_keys);  // ticks run and the screen is sent meanwhile; for_keys: back once a key waits (true)
void delay(uint16_t ms);                       // sleep to an absolute deadline chained to the previous delay
void idle_wait(uint32_t ticks);                // until a key waits or the next `ticks` ticks have come due; at once if a key waits or a tick ran since the last idle wait
void wait_reset();                             // power-on: no tick left unseen by the idle wait

}  // namespace pc
