// The timer tick without signals: wherever the program can see time pass (its
// waits, a look at the keyboard, a read of the clock or of a file, the tick's
// vector read or set) the routine on interrupt 1Ch runs once for every tick
// deadline passed, so it always runs on the main thread, between two steps of
// the main flow, like an interrupt that the code never sees. Between those
// places the program only computes and draws into memory, which no tick
// routine reads or writes.
//
// Waking up for a tick is only worth it when somebody looks at what the tick
// routine did. While the main flow sleeps in a delay or in the idle wait
// (wait.cpp) it reads nothing, so those waits sleep through the ticks that
// fall due and run them, one after the other, in order and each with its own
// count, when they wake, before the main flow goes on: the main flow cannot
// tell the difference. A delay wakes at its own deadline. The idle wait wakes
// when a key arrives or when the caller's own count of ticks has come due: the
// tick routine's owner knows at which tick its state next changes in a way the
// main flow waits for (the next second of a countdown), the platform cannot
// know that without running the routine, and a tick may never run early.
#include "pctimer.h"

#include <algorithm>
#include <atomic>

#include "host.h"

namespace pc {

uint64_t ticks_run = 0;
volatile sig_atomic_t tick_resumed = 0;

// A tick lasts TICK_WHOLE_NS + TICK_REST / PIT_HZ nanoseconds; split like this
// the deadline of tick k is exact and k x 65536e9 never has to be formed.
static constexpr int64_t TICK_WHOLE_NS = TICK_CLOCKS * NS_PER_S / PIT_HZ;
static constexpr int64_t TICK_REST = TICK_CLOCKS * NS_PER_S % PIT_HZ;
static constexpr int64_t NO_TIME = INT64_MIN;

static isr_t vector_1c = bios_tick;
static bool clock_started = false;
static int64_t t0_ns = 0;                      // tick 0
static uint64_t next_tick = 1;                 // number of the next tick to deliver
static bool in_tick = false;                   // the routine is running: no nested delivery
// When the process stopped, set by the stop signal's handler: the ticks that
// were due by then are still delivered after the resume.
static std::atomic<int64_t> stopped_at_ns{NO_TIME};
static std::atomic<int64_t> resumed_at_ns{NO_TIME};
int64_t sleep_until_ns = NO_TIME;
// A tick this late, beyond the program's sleep, when a SIGCONT comes, is
// taken for a stop: a running program gets its ticks within a millisecond or two.
static constexpr int64_t STOP_SLACK_NS = 20000000;
static_assert(std::atomic<int64_t>::is_always_lock_free, "the stop time is stored from a signal handler");

void bios_tick() {}

// Tick 0 is the first use of the platform. The ticks run free from there: a
// routine installed later gets the first tick that falls due after its
// installation.
static void clock_start_if_needed()
{
    if (clock_started) return;
    clock_started = true;
    t0_ns = host_now_ns();
}

isr_t getvect(int intno)
{
    tick_poll();
    return intno == INT_TICK ? vector_1c : nullptr;
}

// The ticks that fell due before the swap belong to the routine that served
// them then: they run first, so the new routine starts with the next tick.
void setvect(int intno, isr_t routine)
{
    tick_poll();
    if (intno == INT_TICK) vector_1c = routine ? routine : bios_tick;
}

int64_t tick_deadline_ns(uint64_t k)
{
    clock_start_if_needed();
    const auto n = static_cast<int64_t>(k);
    return t0_ns + n * TICK_WHOLE_NS + n * TICK_REST / PIT_HZ;
}

static void run_tick()
{
    in_tick = true;
    ticks_run++;
    vector_1c();
    in_tick = false;
}

// Back from a stop: the time spent stopped is not the program's, so the
// countdown goes on where it was instead of running out in one burst of
// missed ticks; the ticks due before the stop still run, as they fell due
// while the program ran (a wait sleeping through ticks may have stopped with
// some of them still to run). After Ctrl-Z the stop's own handler tells when
// it began and ended. A SIGCONT alone says nothing: there may have been no
// stop at all, or one by SIGSTOP, which no handler sees. Then only a gap
// tells: the next tick overdue by more than the program chose to sleep
// through (a wait sleeps through ticks on purpose) is time the program was
// not running; it began when the program last ran a tick, or at the end of
// its sleep, whichever came later.
static void skip_stop()
{
    tick_resumed = 0;
    const int64_t stopped = stopped_at_ns.exchange(NO_TIME);
    const int64_t resumed = resumed_at_ns.exchange(NO_TIME);
    int64_t began = stopped;
    int64_t ended = resumed != NO_TIME ? resumed : host_now_ns();
    if (stopped == NO_TIME) {
        ended = host_now_ns();
        if (ended - std::max(tick_deadline_ns(next_tick), sleep_until_ns) <= STOP_SLACK_NS) return;
        began = sleep_until_ns;
    }
    while (tick_deadline_ns(next_tick) <= began) {
        next_tick++;
        run_tick();
    }
    began = std::max(began, tick_deadline_ns(next_tick - 1));
    if (ended > began) t0_ns += ended - began;
}

void tick_poll()
{
    clock_start_if_needed();
    if (in_tick) return;
    if (tick_resumed) skip_stop();
    // The clock is read again after every tick: one that fell due while the
    // routine ran is delivered after it, never inside it.
    while (tick_deadline_ns(next_tick) <= host_now_ns()) {
        next_tick++;
        run_tick();
    }
}

void tick_stopping()
{
    stopped_at_ns.store(host_now_ns());
}

void tick_continued()
{
    resumed_at_ns.store(host_now_ns());
    tick_resumed = 1;
}

uint64_t tick_next()
{
    clock_start_if_needed();
    return next_tick;
}

void tick_reset()
{
    vector_1c = bios_tick;
    clock_started = true;
    t0_ns = host_now_ns();
    next_tick = 1;
    in_tick = false;
    ticks_run = 0;
    stopped_at_ns = NO_TIME;
    resumed_at_ns = NO_TIME;
    sleep_until_ns = NO_TIME;
}

}  // namespace pc
