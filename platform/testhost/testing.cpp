// The tests' host. The test clock jumps from one moment something happens to
// the next; the headless screen collects the scan-out's bytes; the port log
// records every write with its stamp.
#include "testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "../host/clock.h"
#include "../host/loop.h"
#include "../host/render.h"
#include "../host/screen.h"
#include "../host/sound.h"
#include "../host/terminal.h"
#include "../pc/console.h"
#include "../pc/dos.h"
#include "../pc/pctimer.h"
#include "../pc/ports.h"
#include "../pc/wait.h"

namespace pc {

bool test_clock = false;
bool test_every_tick = false;
int64_t test_clock_epoch_s = TEST_CLOCK_EPOCH_S;
bool headless = false;
std::string headless_out;
int present_count = 0;
term_caps headless_caps = {true, colour_mode::ansi16, false, SCREEN_COLS, SCREEN_ROWS};
bool port_recording = false;
std::vector<port_write> port_log;
std::vector<speaker_change> speaker_log;

struct scripted_key { int64_t at_ns; bios_key key; bool cont = false; };  // cont: a SIGCONT, no key

static int64_t virtual_ns = 0;                 // the test clock
// In time order. A vector, since an empty one allocates nothing: the program
// starts with little memory as well (a deque takes memory at start-up).
static std::vector<scripted_key> key_script;
static scan_state headless_state = {};
static shown_marks headless_marks = NOTHING_SHOWN;

// --- the clock ---------------------------------------------------------------

int64_t host_now_ns()
{
    return test_clock ? virtual_ns : monotonic_ns();
}

// The clock on the screen follows virtual time too, so a run shows the same
// screen however long it really took.
int64_t host_time_s()
{
    return test_clock ? test_clock_epoch_s + virtual_ns / NS_PER_S : wall_time_s();
}

// What the script holds up to the test clock's time, in order: keys into the
// keyboard buffer like typed keys (dropped when it is full), SIGCONTs noted.
static void arrivals()
{
    while (!key_script.empty() && key_script.front().at_ns <= virtual_ns) {
        if (key_script.front().cont)
            tick_resumed = 1;
        else
            key_queue_push(key_script.front().key);
        key_script.erase(key_script.begin());
    }
}

// --- the headless screen -----------------------------------------------------

static void headless_present()
{
    if (!display_enabled || !screen_moved(headless_state, headless_marks)) return;
    std::string out;
    show_screen(&headless_state, &headless_marks, headless_caps, out);
    if (!out.empty()) {
        headless_out += out;
        present_count++;
    }
}

void present()
{
    if (headless)
        headless_present();
    else
        loop_wait(host_now_ns(), false);
}

// --- the waits ---------------------------------------------------------------

static void sleep_real(int64_t until_ns)
{
    const int64_t wait = until_ns - monotonic_ns();
    if (wait <= 0) return;
    timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

// On the test clock a key already due is taken before any picture, as a key
// that came while the program computed. The clock then jumps to the wait's
// end or to the next scripted arrival before it; a wait that nothing can end
// is a fault of the test, reported rather than hung.
wake host_wait(int64_t until_ns, bool for_keys)
{
    if (!test_clock && !headless) return loop_wait(until_ns, for_keys);
    if (test_clock) {
        arrivals();
        if (for_keys && key_queue_len() > 0) return wake::key;
    }
    headless_present();
    sound_service();
    if (!test_clock) {
        sleep_real(until_ns);
        return wake::slept;
    }
    if (until_ns == INT64_MAX && key_script.empty()) {
        std::fputs("test clock: the program waits for a key, but none is queued or scripted\n", stderr);
        std::abort();
    }
    const int64_t tick_at = test_every_tick ? tick_deadline_ns(tick_next()) : INT64_MAX;
    int64_t until = std::min(until_ns, tick_at);
    if (!key_script.empty()) until = std::min(until, key_script.front().at_ns);
    virtual_ns = std::max(virtual_ns, until);
    arrivals();
    if (for_keys && key_queue_len() > 0) return wake::key;
    // Waking for a tick is what a signal does: the program's loop goes round.
    return tick_at < until_ns && virtual_ns >= tick_at ? wake::signal : wake::slept;
}

void host_poll_keys()
{
    if (test_clock)
        arrivals();
    else if (!headless)
        loop_poll_keys();
}

void test_advance_ns(int64_t ns)
{
    virtual_ns += ns;
    arrivals();
    tick_poll();
}

void test_skip_ns(int64_t ns)
{
    virtual_ns += ns;
}

void tick_raise(int n)
{
    const isr_t routine = getvect(INT_TICK);
    for (int i = 0; i < n; i++) {
        ticks_run++;
        routine();
    }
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

// --- the terminal and the sound ------------------------------------------------

void host_takeover()
{
    if (!headless) terminal_takeover(false);
}

void host_mode_reset()
{
    if (!headless) {
        terminal_mode_reset();
        return;
    }
    headless_out += MODE_RESET_TEXT;
    scan_state_reset(&headless_state);
}

void host_shutdown()
{
    sound_shutdown();
    if (headless)
        headless_present();
    else
        loop_finish();
}

void host_abandon()
{
    sound_shutdown();
    if (!headless) terminal_abandon();
}

// Nothing plays in real time on the test clock: there no audio thread is
// wanted, and without one the sound takes no changes.
void host_port(int64_t t_ns, uint16_t port, uint8_t value)
{
    if (port_recording)
        port_log.push_back(port_write{t_ns, port, value});
    else if (!test_clock)
        sound_request();
}

void host_speaker(int64_t t_ns, bool on, uint32_t divisor)
{
    if (port_recording)
        speaker_log.push_back(speaker_change{t_ns, on, divisor});
    else
        sound_change(t_ns, on, divisor);
}

void host_speaker_hold(int64_t until_ns)
{
    sound_hold_until(until_ns);
}

void ports_reset()
{
    ports_power_on();
    port_log.clear();
    speaker_log.clear();
}

std::vector<float> sound_render(const std::vector<speaker_change>& changes, int64_t base, size_t count, sound_tap tap)
{
    render_prepare();
    auto w = std::make_unique<wave>();
    w->base_ns = base;
    for (const speaker_change& c : changes) w->events.push_back(sound_event{c.t_ns, c.on, c.divisor});
    std::vector<float> out(count), pre(count);
    for (size_t at = 0; at < count; at += RENDER_CHUNK) {
        const int n = static_cast<int>(std::min<size_t>(RENDER_CHUNK, count - at));
        render_block(*w, n, out.data() + at, pre.data() + at);
    }
    if (tap == sound_tap::wave) return pre;
    for (float& v : out) v = to_sample(v);
    return out;
}

// --- start and stop ----------------------------------------------------------

void test_clock_start()
{
    headless = true;
    test_clock = true;
    test_every_tick = false;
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
