// The timer tick without signals: every platform call first runs the routine
// on interrupt 1Ch once for every tick deadline it has passed, so the routine
// always runs on the main thread, between two steps of the main flow, like an
// interrupt that the code never sees.
//
// Waking up for a tick is only worth it when somebody looks at what the tick
// routine did. While the main flow sleeps in a delay or in the idle wait it
// reads nothing, so those waits sleep through the ticks that fall due and run
// them, one after the other, in order and each with its own count, when they
// wake, before the main flow goes on: the main flow cannot tell the
// difference. A delay wakes at its own deadline. The idle wait wakes when a
// key arrives or when the caller's own count of ticks has come due: the tick
// routine's owner knows at which tick its state next changes in a way the
// main flow waits for (the next second of a countdown), the platform cannot
// know that without running the routine, and a tick may never run early.
#include "pctimer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "keys.h"
#include "sound.h"
#include "term.h"
#include "testing.h"

namespace pc {

bool test_clock = false;
bool tick_auto = true;
uint64_t ticks_run = 0;
volatile sig_atomic_t tick_resumed = 0;
bool tick_lazy = true;

// A tick lasts TICK_WHOLE_NS + TICK_REST / PIT_HZ nanoseconds; split like this
// the deadline of tick k is exact and k x 65536e9 never has to be formed.
static constexpr int64_t TICK_WHOLE_NS = TICK_CLOCKS * NS_PER_S / PIT_HZ;
static constexpr int64_t TICK_REST = TICK_CLOCKS * NS_PER_S % PIT_HZ;
// A port write or delay this close behind the end of the previous delay still
// belongs to the same sound: it takes that deadline as its time, so a sweep's
// steps have their exact lengths however late the program wakes.
static constexpr int64_t CHAIN_SLACK_NS = 5000000;
static constexpr int64_t NO_CHAIN = INT64_MIN;

struct scripted_key { int64_t at_ns; bios_key key; bool cont = false; };  // cont: a SIGCONT, no key

static isr_t vector_1c = bios_tick;
static bool clock_started = false;
static bool clock_is_test = false;             // the mode the tick base was set up for
static int64_t t0_ns = 0;                      // tick 0
static uint64_t next_tick = 1;                 // number of the next tick to deliver
static bool in_tick = false;                   // the routine is running: no nested delivery
static int64_t virtual_ns = 0;                 // the test clock
static int64_t chain_ns = NO_CHAIN;            // the time the next delay or port write follows on
static uint64_t idle_seen_ticks = 0;           // ticks_run at the end of the previous idle wait
// In time order. A vector, since an empty one allocates nothing: the program
// starts with little memory as well (a deque takes memory at start-up).
static std::vector<scripted_key> key_script;
// Before this time by the coarse clock no tick can be due: the calls until
// then read no exact clock (INT64_MIN: every call reads it).
static int64_t quiet_until_ns = INT64_MIN;
static int64_t coarse_slack_ns = -1;           // twice the coarse clock's step; -1 not known yet, 0 none usable
// When the process stopped, set by the stop signal's handler: the ticks that
// were due by then are still delivered after the resume.
static std::atomic<int64_t> stopped_at_ns{NO_CHAIN};
static std::atomic<int64_t> resumed_at_ns{NO_CHAIN};
// The end of the sleep under way or last begun: the ticks up to there are
// slept through on purpose, and a SIGCONT before it ends shows no stop.
static int64_t sleep_until_ns = NO_CHAIN;
// A tick this late, beyond the program's sleep, when a SIGCONT comes, is
// taken for a stop: a running program gets its ticks within a millisecond or two.
static constexpr int64_t STOP_SLACK_NS = 20000000;
static_assert(std::atomic<int64_t>::is_always_lock_free, "the stop time is stored from a signal handler");

void bios_tick() {}

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
}

// The coarse monotonic clock is the exact one as it stood at the kernel's
// last timer interrupt: never ahead of it, behind by about one step at most
// (4 ms at 250 Hz), and far cheaper to read. Thousands of console calls
// before the first frame, and as many in every redraw, find by it that the
// next tick is still more than two steps away. It is read into a place of
// its own rather than onto the stack, whose guard would cost this call more
// than the read.
static timespec coarse_read;

static int64_t coarse_ns()
{
    clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse_read);
    return static_cast<int64_t>(coarse_read.tv_sec) * NS_PER_S + coarse_read.tv_nsec;
}

// Two steps of the coarse clock, or 0 when it has none or too coarse a one
// to tell a tick of 54.9 ms apart.
static int64_t find_coarse_slack_ns()
{
    timespec res;
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 0;
    const int64_t step = static_cast<int64_t>(res.tv_sec) * NS_PER_S + res.tv_nsec;
    return step > 0 && step <= TICK_WHOLE_NS / 8 ? 2 * step : 0;
}

// Tick 0 is the first use of the platform; switching between real and test
// time starts the count again. The ticks run free from there: a routine
// installed later gets the first tick that falls due after its installation.
static void clock_start_if_needed()
{
    if (clock_started && clock_is_test == test_clock) return;
    clock_started = true;
    clock_is_test = test_clock;
    t0_ns = test_clock ? 0 : monotonic_ns();
    next_tick = 1;
    chain_ns = NO_CHAIN;
    idle_seen_ticks = ticks_run;
    quiet_until_ns = INT64_MIN;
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

int64_t now_ns()
{
    return test_clock ? virtual_ns : monotonic_ns();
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

static void deliver_scripted_keys()
{
    // Into the keyboard buffer like typed keys, dropped when it is full.
    while (!key_script.empty() && key_script.front().at_ns <= virtual_ns) {
        if (key_script.front().cont) tick_resumed = 1;
        else key_queue_push(key_script.front().key);
        key_script.erase(key_script.begin());
    }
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
    const int64_t stopped = stopped_at_ns.exchange(NO_CHAIN);
    const int64_t resumed = resumed_at_ns.exchange(NO_CHAIN);
    int64_t began = stopped;
    int64_t ended = resumed != NO_CHAIN ? resumed : now_ns();
    if (stopped == NO_CHAIN) {
        ended = now_ns();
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

// Out of line, so that the calls that find no tick due do not pay for
// setting up this one.
[[gnu::noinline]] static void run_due_ticks()
{
    clock_start_if_needed();
    if (test_clock) {
        deliver_scripted_keys();
        if (!tick_auto) return;
    }
    if (in_tick) return;
    if (tick_resumed) skip_stop();
    // The clock is read again after every tick: one that fell due while the
    // routine ran is delivered after it, never inside it.
    while (tick_deadline_ns(next_tick) <= now_ns()) {
        next_tick++;
        run_tick();
    }
    if (!test_clock) {
        if (coarse_slack_ns < 0) coarse_slack_ns = find_coarse_slack_ns();
        if (coarse_slack_ns > 0) quiet_until_ns = tick_deadline_ns(next_tick) - coarse_slack_ns;
    }
}

void tick_poll()
{
    // The exact clock only when a tick may be due (or back from a stop).
    if (!test_clock && tick_resumed == 0 && coarse_ns() < quiet_until_ns) return;
    run_due_ticks();
}

void tick_stopping()
{
    stopped_at_ns.store(now_ns());
}

void tick_continued()
{
    resumed_at_ns.store(now_ns());
    tick_resumed = 1;
}

// The test clock jumps to the next moment something happens; a wait that
// nothing can end is a fault of the test, reported rather than hung.
static void test_sleep_until(int64_t deadline_ns, bool lazy)
{
    // Ticks alone never bring a key: waiting for one with none to come would
    // run the test clock on for ever.
    if (deadline_ns == INT64_MAX && key_script.empty()) {
        std::fputs("test clock: the program waits for a key, but none is queued or scripted\n", stderr);
        std::abort();
    }
    int64_t until = deadline_ns;
    if (tick_auto && !lazy) until = std::min(until, tick_deadline_ns(next_tick));
    if (!key_script.empty()) until = std::min(until, key_script.front().at_ns);
    virtual_ns = std::max(virtual_ns, until);
}

static void real_sleep_until(int64_t deadline_ns, bool stop_on_key, bool lazy)
{
    const int64_t until = lazy ? deadline_ns : std::min(deadline_ns, tick_deadline_ns(next_tick));
    // An interrupted wait simply goes round the caller's loop again.
    if (stop_on_key)
        term_poll_input(until);
    else
        term_sleep_until(until);
}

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
        if (!test_clock) sound_service();
        sleep_until_ns = lazy ? deadline_ns : std::min(deadline_ns, tick_deadline_ns(next_tick));
        if (test_clock)
            test_sleep_until(deadline_ns, lazy);
        else
            real_sleep_until(deadline_ns, stop_on_key, lazy);
    }
}

bool wait_until(int64_t deadline_ns, bool stop_on_key)
{
    return wait_for(deadline_ns, stop_on_key, false);
}

int64_t sound_stamp_ns()
{
    clock_start_if_needed();
    const int64_t now = now_ns();
    if (chain_ns != NO_CHAIN && now - chain_ns < CHAIN_SLACK_NS) return chain_ns;
    // Writes that follow within the slack share this time with the delay
    // after them, so a tone switched on and then held lasts exactly the delay.
    chain_ns = now;
    return now;
}

void delay(uint16_t ms)
{
    tick_poll();
    if (ms == 0) return;
    const int64_t deadline = sound_stamp_ns() + static_cast<int64_t>(ms) * NS_PER_MS;
    chain_ns = deadline;
    if (!test_clock) sound_hold_until(deadline);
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
        const bool ticks_come = !test_clock || tick_auto;
        // Waking at every tick, the caller goes round its loop at each.
        const uint64_t last = next_tick + (ticks > 0 && tick_lazy ? ticks - 1 : 0);
        wait_for(ticks_come ? tick_deadline_ns(last) : INT64_MAX, true, true);
    }
    idle_seen_ticks = ticks_run;
}

void test_timer_reset()
{
    test_clock = true;
    tick_auto = true;
    virtual_ns = 0;
    clock_started = true;
    clock_is_test = true;
    t0_ns = 0;
    next_tick = 1;
    in_tick = false;
    ticks_run = 0;
    idle_seen_ticks = 0;
    chain_ns = NO_CHAIN;
    quiet_until_ns = INT64_MIN;
    stopped_at_ns = NO_CHAIN;
    resumed_at_ns = NO_CHAIN;
    sleep_until_ns = NO_CHAIN;
    tick_lazy = true;
    key_script.clear();
    vector_1c = bios_tick;
}

void tick_raise(int n)
{
    clock_start_if_needed();
    for (int i = 0; i < n; i++) run_tick();
}

void test_advance_ns(int64_t ns)
{
    virtual_ns += ns;
    tick_poll();
}

void test_skip_ns(int64_t ns)
{
    virtual_ns += ns;
}

static void script(const scripted_key& k)
{
    auto pos = std::upper_bound(key_script.begin(), key_script.end(), k.at_ns,
                                [](int64_t t, const scripted_key& e) { return t < e.at_ns; });
    key_script.insert(pos, k);
}

void test_key(int64_t at_ns, const bios_key& k)
{
    script(scripted_key{at_ns, k});
}

void test_sigcont(int64_t at_ns)
{
    script(scripted_key{at_ns, {}, true});
}

}  // namespace pc
