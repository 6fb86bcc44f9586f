// The second ticker: the routine on the timer tick that turns ticks into the
// seconds of the countdown and passes every tick on to the routine before it.
// The tick runs on the main thread from inside the platform's waits, between
// two statements of the main flow, so plain globals are enough.
#include "menu.h"

int32_t count = 0;
int16_t timechanged = 0;

void handler()
{
    // The 32-bit count wraps after about 3.7 years of ticks rather than overflowing.
    count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
    if (count % TICKS_PER_SECOND == 0) {
        timechanged = 1;
        defaulttime = static_cast<int16_t>(defaulttime - 1);  // no floor: it may go below 0
    }
    // oldhandler is only null before main has saved the previous routine; the
    // tick is then not ours to pass on, since handler is not installed yet.
    if (oldhandler != nullptr) oldhandler();
}

// How many ticks the main flow may sleep through: up to and including the one
// at which handler next flags a second. Counted along the 32-bit count as
// handler will step it, so the wrap of count keeps the answer exact.
uint32_t ticks_to_second()
{
    uint32_t n = 1;
    while (static_cast<int32_t>(static_cast<uint32_t>(count) + n) % TICKS_PER_SECOND != 0) n++;
    return n;
}
