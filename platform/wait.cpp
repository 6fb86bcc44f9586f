// The program's waits. Whenever the program waits, the screen goes out (the
// scan-out sends what changed since the last wait), keys are read into the
// keyboard buffer, a requested audio thread is started, and the ticks that
// fall due run: the program does nothing of that itself.
#include "wait.h"

#include <algorithm>

#include "keys.h"
#include "pctimer.h"
#include "ports.h"
#include "seam.h"
#include "sound.h"
#include "testing.h"

namespace pc {

bool tick_lazy = true;
static uint64_t idle_seen_ticks = 0;           // ticks_run at the end of the previous idle wait

// lazy: nobody reads the tick routine's state until the wait ends, so it
// sleeps through the ticks in between; they run as soon as it wakes.
static bool wait_for(int64_t deadline_ns, bool stop_on_key, bool lazy)
{
    lazy = lazy && tick_lazy;
    for (;;) {
        tick_poll();
        if (stop_on_key && key_queue_len() > 0) return true;
        if (now_ns() >= deadline_ns) return stop_on_key && key_queue_len() > 0;
        present();
        sound_service();
        sleep_until_ns = lazy ? deadline_ns : std::min(deadline_ns, tick_deadline_ns(tick_next()));
        // An interrupted sleep simply goes round the loop again.
        clock_sleep_until(deadline_ns, sleep_until_ns, stop_on_key);
    }
}

bool wait_until(int64_t deadline_ns, bool stop_on_key)
{
    return wait_for(deadline_ns, stop_on_key, false);
}

void delay(uint16_t ms)
{
    tick_poll();
    if (ms == 0) return;
    const int64_t deadline = sound_chain_ns(static_cast<int64_t>(ms) * NS_PER_MS);
    sound_hold_until(deadline);
    // The program is held here: it reads what the ticks did only afterwards.
    wait_for(deadline, false, true);
}

// A tick that ran since the previous idle wait (during a sound or a draw) has
// not been looked at yet: the caller goes round its loop first. Otherwise the
// caller's count says how many ticks it can sleep through: it wakes when the
// last of them falls due, or at once when a key arrives.
void idle_wait(uint32_t ticks)
{
    tick_poll();
    if (key_queue_len() == 0 && ticks_run == idle_seen_ticks) {
        // Waking at every tick, the caller goes round its loop at each.
        const uint64_t last = tick_next() + (ticks > 0 && tick_lazy ? ticks - 1 : 0);
        wait_for(clock_ticks_come() ? tick_deadline_ns(last) : INT64_MAX, true, true);
    }
    idle_seen_ticks = ticks_run;
}

void wait_reset()
{
    tick_lazy = true;
    idle_seen_ticks = ticks_run;
}

}  // namespace pc
