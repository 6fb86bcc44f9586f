// The program's waits: the one place where the PC's time passes. A wait runs
// the ticks that fall due and hands the rest to the host's wait, in which the
// picture goes out and keys come into the keyboard buffer.
#include "wait.h"

#include "host.h"
#include "keyboard.h"
#include "pctimer.h"
#include "speaker.h"

namespace pc {

static uint64_t idle_seen_ticks = 0;           // ticks_run at the end of the previous idle wait

// Nobody reads the tick routine's state while the program waits, so a wait
// sleeps through the ticks that fall due meanwhile; they run, in order and
// each with its own count, as soon as it wakes. A wait for keys also ends when
// the host's wait is cut short (a signal): the caller's loop then looks at
// what changed.
bool wait_until(int64_t deadline_ns, bool for_keys)
{
    bool cut_short = false;
    for (;;) {
        tick_poll();
        if (for_keys && key_queue_len() > 0) return true;
        if (cut_short || host_now_ns() >= deadline_ns) return for_keys && key_queue_len() > 0;
        sleep_until_ns = deadline_ns;
        cut_short = host_wait(deadline_ns, for_keys) == wake::signal && for_keys;
    }
}

void delay(uint16_t ms)
{
    tick_poll();
    if (ms == 0) return;
    const int64_t deadline = speaker_delay_end_ns(static_cast<int64_t>(ms) * NS_PER_MS);
    host_speaker_hold(deadline);
    // The program is held here: it reads what the ticks did only afterwards.
    wait_until(deadline, false);
}

// A tick that ran since the previous idle wait (during a sound or a draw) has
// not been looked at yet: the caller goes round its loop first. Otherwise the
// caller's count says how many ticks it can sleep through: it wakes when the
// last of them falls due, or at once when a key arrives.
void idle_wait(uint32_t ticks)
{
    tick_poll();
    if (key_queue_len() == 0 && ticks_run == idle_seen_ticks) {
        const uint64_t last = tick_next() + (ticks > 0 ? ticks - 1 : 0);
        wait_until(tick_deadline_ns(last), true);
    }
    idle_seen_ticks = ticks_run;
}

void wait_reset()
{
    idle_seen_ticks = ticks_run;
}

}  // namespace pc
