// The timer tick without signals: every wait of the platform sleeps only up to
// the next tick deadline and runs the routine on interrupt 1Ch for every
// deadline it has passed, and every other platform call runs the ticks that
// came due first. The routine thus always runs on the main thread, between two
// steps of the main flow, like an interrupt that the code never sees.
#include "pctimer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>

#include "console.h"
#include "dos.h"
#include "keys.h"
#include "ports.h"
#include "sound.h"
#include "term.h"

namespace pc {

bool test_clock = false;
bool tick_auto = true;
uint64_t ticks_run = 0;
volatile sig_atomic_t tick_resumed = 0;

// The BIOS counts 65536 input clocks per tick: 54.925 ms, about 18.2 a second.
static constexpr int64_t TICK_CLOCKS = 65536;
static constexpr int64_t NS_PER_S = 1000000000;
// A tick lasts TICK_WHOLE_NS + TICK_REST / PIT_HZ nanoseconds; split like this
// the deadline of tick k is exact and k x 65536e9 never has to be formed.
static constexpr int64_t TICK_WHOLE_NS = TICK_CLOCKS * NS_PER_S / PIT_HZ;
static constexpr int64_t TICK_REST = TICK_CLOCKS * NS_PER_S % PIT_HZ;
// A port write or delay this close behind the end of the previous delay still
// belongs to the same sound: it takes that deadline as its time, so a sweep's
// steps have their exact lengths however late the program wakes.
static constexpr int64_t CHAIN_SLACK_NS = 5000000;
static constexpr int64_t NO_CHAIN = INT64_MIN;

struct scripted_key { int64_t at_ns; uint8_t b; };

static isr_t vector_1c = bios_tick;
static bool clock_started = false;
static bool clock_is_test = false;             // the mode the tick base was set up for
static int64_t t0_ns = 0;                      // tick 0
static uint64_t next_tick = 1;                 // number of the next tick to deliver
static bool in_tick = false;                   // the routine is running: no nested delivery
static int64_t virtual_ns = 0;                 // the test clock
static int64_t chain_ns = NO_CHAIN;            // the time the next delay or port write follows on
static uint64_t idle_seen_ticks = 0;           // ticks_run at the end of the previous idle wait
static std::deque<scripted_key> key_script;    // in time order

void bios_tick() {}

static int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
}

// Tick 0 is the first use of the platform; switching between real and test
// time starts the count again.
static void clock_start_if_needed()
{
    if (clock_started && clock_is_test == test_clock) return;
    clock_started = true;
    clock_is_test = test_clock;
    t0_ns = test_clock ? 0 : monotonic_ns();
    next_tick = 1;
    chain_ns = NO_CHAIN;
    idle_seen_ticks = ticks_run;
}

isr_t getvect(int intno)
{
    clock_start_if_needed();
    return intno == INT_TICK ? vector_1c : nullptr;
}

void setvect(int intno, isr_t routine)
{
    clock_start_if_needed();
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
    while (!key_script.empty() && key_script.front().at_ns <= virtual_ns) {
        key_queue_push(key_script.front().b);
        key_script.pop_front();
    }
}

void tick_poll()
{
    clock_start_if_needed();
    if (test_clock) {
        deliver_scripted_keys();
        if (!tick_auto) return;
    }
    if (in_tick) return;
    if (tick_resumed) {
        // Back from a stop (Ctrl-Z): the time spent stopped is not the
        // program's, so the countdown goes on where it was instead of
        // running out in one burst of missed ticks.
        tick_resumed = 0;
        // The next tick comes a full period after the resume.
        const int64_t behind = now_ns() - tick_deadline_ns(next_tick);
        if (behind > 0) t0_ns += behind + (tick_deadline_ns(next_tick) - tick_deadline_ns(next_tick - 1));
    }
    // The clock is read again after every tick: one that fell due while the
    // routine ran is delivered after it, never inside it.
    while (tick_deadline_ns(next_tick) <= now_ns()) {
        next_tick++;
        run_tick();
    }
}

// The test clock jumps to the next moment something happens; a wait that
// nothing can end is a fault of the test, reported rather than hung.
static void test_sleep_until(int64_t deadline_ns)
{
    // Ticks alone never bring a key: waiting for one with none to come would
    // run the test clock on for ever.
    if (deadline_ns == INT64_MAX && key_script.empty()) {
        std::fputs("test clock: the program waits for a key, but none is queued or scripted\n", stderr);
        std::abort();
    }
    int64_t until = deadline_ns;
    if (tick_auto) until = std::min(until, tick_deadline_ns(next_tick));
    if (!key_script.empty()) until = std::min(until, key_script.front().at_ns);
    virtual_ns = std::max(virtual_ns, until);
}

static void real_sleep_until(int64_t deadline_ns, bool stop_on_key)
{
    const int64_t until = std::min(deadline_ns, tick_deadline_ns(next_tick));
    // An interrupted wait simply goes round the caller's loop again.
    if (stop_on_key)
        term_poll_input(until);
    else
        term_sleep_until(until);
}

bool wait_until(int64_t deadline_ns, bool stop_on_key)
{
    for (;;) {
        tick_poll();
        if (stop_on_key && key_queue_len() > 0) return true;
        if (now_ns() >= deadline_ns) return stop_on_key && key_queue_len() > 0;
        present();
        if (!test_clock) sound_service();
        if (test_clock)
            test_sleep_until(deadline_ns);
        else
            real_sleep_until(deadline_ns, stop_on_key);
    }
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
    const int64_t deadline = sound_stamp_ns() + static_cast<int64_t>(ms) * 1000000;
    chain_ns = deadline;
    wait_until(deadline, false);
}

void idle_wait()
{
    tick_poll();
    if (key_queue_len() == 0 && ticks_run == idle_seen_ticks) {
        const bool ticks_come = !test_clock || tick_auto;
        wait_until(ticks_come ? tick_deadline_ns(next_tick) : INT64_MAX, true);
    }
    idle_seen_ticks = ticks_run;
}

void test_clock_start()
{
    headless = true;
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
    key_script.clear();
    key_queue_clear();
    console_reset();
    ports_reset();
    port_recording = true;
    display_enabled = true;
    rand_state = 1;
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

void test_key(int64_t at_ns, uint8_t b)
{
    auto pos = std::upper_bound(key_script.begin(), key_script.end(), at_ns,
                                [](int64_t t, const scripted_key& k) { return t < k.at_ns; });
    key_script.insert(pos, scripted_key{at_ns, b});
}

}  // namespace pc
