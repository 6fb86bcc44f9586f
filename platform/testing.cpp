// The test clock, the headless screen and the port log, which the platform
// reaches through seam.cpp; and the start of the test clock: each module back
// to its power-on state, then time, screen and ports as the tests expect them.
#include "testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "pctimer.h"
#include "term.h"

namespace pc {

bool test_clock = false;
bool tick_auto = true;
int64_t test_clock_epoch_s = TEST_CLOCK_EPOCH_S;
bool headless = false;
std::string headless_out;
term_caps headless_caps = {true, COLORS_16, false, SCREEN_COLS, SCREEN_ROWS};
bool port_recording = false;
std::vector<port_write> port_log;
std::vector<speaker_change> speaker_log;

struct scripted_key { int64_t at_ns; bios_key key; bool cont = false; };  // cont: a SIGCONT, no key

static int64_t virtual_ns = 0;                 // the test clock
// In time order. A vector, since an empty one allocates nothing: the program
// starts with little memory as well (a deque takes memory at start-up).
static std::vector<scripted_key> key_script;
static scan_state headless_state = {};
static shown_marks headless_marks = {0, 0, 0, CURSOR_MODE_UNKNOWN, 0, 0};

// --- the test clock ----------------------------------------------------------

int64_t test_now_ns()
{
    return virtual_ns;
}

// The clock on the screen follows virtual time too, so a run shows the same
// screen however long it really took.
int64_t test_time_s()
{
    return test_clock_epoch_s + virtual_ns / NS_PER_S;
}

void test_arrivals()
{
    // Into the keyboard buffer like typed keys, dropped when it is full.
    while (!key_script.empty() && key_script.front().at_ns <= virtual_ns) {
        if (key_script.front().cont) tick_resumed = 1;
        else key_queue_push(key_script.front().key);
        key_script.erase(key_script.begin());
    }
}

// The test clock jumps to the next moment something happens; a wait that
// nothing can end is a fault of the test, reported rather than hung.
void test_sleep_until(int64_t deadline_ns, int64_t until_ns)
{
    // Ticks alone never bring a key: waiting for one with none to come would
    // run the test clock on for ever.
    if (deadline_ns == INT64_MAX && key_script.empty()) {
        std::fputs("test clock: the program waits for a key, but none is queued or scripted\n", stderr);
        std::abort();
    }
    // Ticks that only tick_raise delivers wake nobody.
    int64_t until = tick_auto ? until_ns : deadline_ns;
    if (!key_script.empty()) until = std::min(until, key_script.front().at_ns);
    virtual_ns = std::max(virtual_ns, until);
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

// --- the headless screen -----------------------------------------------------

void headless_present()
{
    if (!display_enabled || !screen_moved(headless_state, headless_marks)) return;
    std::string out;
    show_screen(&headless_state, &headless_marks, headless_caps, out);
    if (!out.empty()) {
        headless_out += out;
        present_count++;
    }
}

void headless_mode_reset()
{
    headless_out += MODE_RESET_TEXT;
    scan_state_reset(&headless_state);
}

// --- the port log ------------------------------------------------------------

void ports_reset()
{
    ports_power_on();
    port_log.clear();
    speaker_log.clear();
}

// --- start and stop ----------------------------------------------------------

void test_clock_start()
{
    headless = true;
    test_clock = true;
    tick_auto = true;
    virtual_ns = 0;
    key_script.clear();
    tick_reset();
    wait_reset();
    key_queue_clear();
    console_reset();
    ports_reset();
    port_recording = true;
    display_enabled = true;
    rand_state = 1;
    test_clock_epoch_s = TEST_CLOCK_EPOCH_S;
}

void test_clock_stop()
{
    test_clock = false;
    tick_reset();
    wait_reset();
}

}  // namespace pc
