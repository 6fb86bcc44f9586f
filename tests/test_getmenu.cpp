// The menu selection run headless on the test clock: scripted keys, ticks from
// the virtual clock, the speaker ports recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "golden.h"
#include "menu/menu.h"
#include "platform/pc/console.h"
#include "platform/pc/dos.h"
#include "platform/pc/lifecycle.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pctimer.h"
#include "platform/pc/ports.h"

#include "platform/testhost/testing.h"
#include "testutil.h"
#include "vterm_screen.h"
#include "platform/pc/cp437.h"
#include "screen/txtfunc.h"

namespace {

constexpr int64_t MS = pc::NS_PER_MS;
constexpr uint8_t ATTR_ITEM = 0x1F;            // white on blue
constexpr uint8_t ATTR_BAR = 0x61;             // blue on brown
constexpr uint8_t ATTR_CLOCK = 0x1F;
constexpr uint8_t ESC = pc::KEY_ESC, ENTER = pc::KEY_ENTER;
constexpr int BROWN = 6;

struct key_at { int64_t at_ms; pc::bios_key key; };
constexpr pc::bios_key UP = {0, 72}, LEFT = {0, 75}, RIGHT = {0, 77}, DOWN = {0, 80};
constexpr pc::bios_key HOME = {0, 71}, END = {0, 79}, PGUP = {0, 73}, PGDN = {0, 81};

// A mouse press on screen cell (x, y), as a key of the tables.
pc::bios_key press(int x, int y, uint8_t button = pc::MOUSE_LEFT)
{
    return {pc::KEY_EXTENDED, pc::SCAN_MOUSE, {static_cast<int16_t>(x), static_cast<int16_t>(y), button}};
}

// What a resident tick routine chained behind handler sees at each tick.
struct probe_sample {
    size_t port_writes;
    int16_t menuselect;
    uint8_t bar_attr[25];                      // attribute of column 40 on each row
};
std::vector<probe_sample> probe_log;

// All a tick can see, for comparing runs: the countdown state handler left,
// the main flow's progress, and the screen (the clock's cells are real time
// and left out).
struct tick_state {
    uint64_t tick;
    int32_t count;
    int16_t defaulttime, timechanged, menuselect;
    size_t port_writes;
    int presents;
    uint64_t screen_hash;
    bool operator==(const tick_state&) const = default;
};
std::vector<tick_state> tick_states;

uint64_t screen_hash()
{
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < 25; y++)
        for (int x = 0; x < 80; x++) {
            if (y == 23 && x >= 53 && x <= 76) continue;
            h = (h ^ pc::video[y][x].ch) * 1099511628211ull;
            h = (h ^ pc::video[y][x].attr) * 1099511628211ull;
        }
    return h;
}

void probe_tick()
{
    probe_sample s{pc::port_log.size(), menuselect, {}};
    for (int y = 0; y < 25; y++) s.bar_attr[y] = pc::video[y][39].attr;
    probe_log.push_back(s);
    tick_states.push_back({pc::ticks_run, count, defaulttime, timechanged, menuselect, pc::port_log.size(),
                           pc::present_count, screen_hash()});
}

// One sound of the speaker: from gate on to gate off, with the divisors loaded
// just before (a random tone) or while it was on (a sweep).
struct sound {
    int64_t on_ns;
    size_t first_write, last_write;            // indices into port_log
    std::vector<uint32_t> before, during;
    std::vector<int64_t> during_ns;
};

std::vector<sound> sounds_played()
{
    std::vector<sound> out;
    std::vector<uint32_t> pending;
    size_t pending_first = 0;
    bool on = false;
    int low = -1;
    for (size_t i = 0; i < pc::port_log.size(); i++) {
        const pc::port_write& w = pc::port_log[i];
        if (w.port == pc::PORT_TIMER_CTRL) {
            low = -1;
            if (!on && pending.empty()) pending_first = i;
        } else if (w.port == pc::PORT_TIMER2) {
            if (low < 0) {
                low = w.value;
                continue;
            }
            uint32_t d = static_cast<uint32_t>(low) | (static_cast<uint32_t>(w.value) << 8);
            if (d == 0) d = 65536;
            low = -1;
            if (on) {
                out.back().during.push_back(d);
                out.back().during_ns.push_back(w.t_ns);
            } else {
                pending.push_back(d);
            }
        } else if (w.port == pc::PORT_SPEAKER) {
            const bool now_on = (w.value & 3) == 3;
            if (now_on && !on) {
                out.push_back(sound{w.t_ns, pending.empty() ? i : pending_first, i, pending, {}, {}});
                pending.clear();
            }
            if (!now_on && on) out.back().last_write = i;
            on = now_on;
        }
    }
    return out;
}

std::vector<uint32_t> sweep0(uint32_t rate)
{
    std::vector<uint32_t> d;
    uint32_t f = 1000;
    for (; f < 3000; f += rate) d.push_back(divisor_of(f));
    for (; f > 1000; f -= rate) d.push_back(divisor_of(f));
    return d;
}

std::vector<uint32_t> sweep1(uint32_t rate)
{
    std::vector<uint32_t> d;
    for (uint32_t f = 3000; f > 1000; f -= rate) d.push_back(divisor_of(f));
    return d;
}

bool is_sweep(const sound& s) { return s.before.empty(); }

// The sweeps before the last sound: each must be the arrows' short one.
std::vector<sound> short_sweeps_before_last(const std::vector<sound>& s)
{
    std::vector<sound> sweeps;
    for (size_t i = 0; i + 1 < s.size(); i++)
        if (is_sweep(s[i])) {
            EXPECT_EQ(s[i].during, sweep0(200));
            sweeps.push_back(s[i]);
        }
    return sweeps;
}

class Getmenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_recorded_ports();
        pc::startup_attr = pc::STARTUP_ATTR;
        pc::console_reset();
        probe_log.clear();
        tick_states.clear();
        menu_reset();
        std::strcpy(title0, "Boot selection");
        std::strcpy(title1, "choose a system");
        color1 = 3;
        color2 = 1;
        defaulttime = 10;
        count = 0;
        timechanged = 0;
    }
    void TearDown() override
    {
        reset_cfg_globals();
        pc::port_recording = false;
    }
    // A case of a table, or a second run in a test, starts as a test does.
    void fresh()
    {
        TearDown();
        SetUp();
    }
    static char* buffer(const std::string& s)
    {
        char* b = static_cast<char*>(std::calloc(MENU_TEXT_SIZE, 1));
        std::strncpy(b, s.c_str(), MENU_TEXT_SIZE - 1);
        return b;
    }
    void add(const std::string& text, const std::string& comment)
    {
        menuitem[menunum] = buffer(text);
        menucomment[menunum] = buffer(comment);
        menunum++;
    }
    void add_items(int n)
    {
        for (int i = 0; i < n; i++) add("Item " + std::to_string(i + 1), "Comment " + std::to_string(i + 1));
    }
    // Keys from 10 ms on, one every step_ms.
    static std::vector<key_at> spaced(const std::vector<pc::bios_key>& keys, int64_t step_ms)
    {
        std::vector<key_at> out;
        for (size_t k = 0; k < keys.size(); k++) out.push_back({static_cast<int64_t>(10 + step_ms * k), keys[k]});
        return out;
    }
    // A fresh menu of n items with the highlight on start and short sounds:
    // the keys 10 ms apart, then Enter at 500 ms.
    int16_t run_fresh(int n, int16_t start, const std::vector<pc::bios_key>& keys)
    {
        fresh();
        add_items(n);
        menudefault = start;
        DELAY = 100;
        std::vector<key_at> timed = spaced(keys, 10);
        timed.push_back({500, {ENTER}});
        return run(timed);
    }
    static void script(const std::vector<key_at>& keys)
    {
        for (const auto& k : keys) pc::test_key(k.at_ms * MS, k.key);
    }
    // Installs handler the way the program does, with a resident routine
    // before it that samples the screen and the ports at every tick.
    static int16_t run(const std::vector<key_at>& keys = {})
    {
        script(keys);
        const pc::isr_t before_probe = pc::getvect(pc::INT_TICK);
        pc::setvect(pc::INT_TICK, probe_tick);
        oldhandler = pc::getvect(pc::INT_TICK);
        pc::setvect(pc::INT_TICK, handler);
        const int16_t r = getmenu();
        pc::setvect(pc::INT_TICK, oldhandler);
        pc::setvect(pc::INT_TICK, before_probe);
        return r;
    }
    static std::string text(int y, int x1, int x2)
    {
        std::string s;
        for (int x = x1; x <= x2; x++) s += static_cast<char>(pc::video[y - 1][x - 1].ch);
        return s;
    }
    static uint8_t attr(int x, int y) { return pc::video[y - 1][x - 1].attr; }
    static uint8_t chr(int x, int y) { return pc::video[y - 1][x - 1].ch; }
    // Row of the highlight bar, from the bar's colours in column 40.
    static int bar_row()
    {
        int row = 0;
        for (int y = 1; y <= 25; y++)
            if ((attr(40, y) >> 4) == BROWN) row = row ? -1 : y;
        return row;
    }
    // The clock's cells are real time: blanked before a screen is compared.
    static void mask_clock()
    {
        for (int x = 54; x <= 77; x++) pc::video[23][x - 1] = pc::cell{'#', 0x1F};
    }
};

TEST_F(Getmenu, NoItemsTouchesNeitherScreenNorSpeaker)
{
    const uint32_t gen = pc::video_generation;
    EXPECT_EQ(run({{0, {ENTER}}}), -1);
    EXPECT_EQ(pc::video_generation, gen);
    EXPECT_TRUE(pc::port_log.empty());
}

struct key_case {
    const char* name;
    int16_t items, start;
    std::vector<pc::bios_key> keys;
    int16_t result;
    int sweeps0, sweeps1;                      // short sweeps and the final sweep's effect
};

TEST_F(Getmenu, KeysTable)
{
    const key_case cases[] = {
        {"esc", 3, 1, {{ESC}}, 0, 0, 1},
        {"enter", 3, 1, {{ENTER}}, 2, 0, 0},
        {"up", 3, 1, {UP, {ENTER}}, 1, 1, 0},
        {"left", 3, 1, {LEFT, {ENTER}}, 1, 1, 0},
        {"down", 3, 1, {DOWN, {ENTER}}, 3, 1, 0},
        {"right", 3, 1, {RIGHT, {ENTER}}, 3, 1, 0},
        {"up wraps to the last", 3, 0, {UP, {ENTER}}, 3, 1, 0},
        {"left wraps to the last", 3, 0, {LEFT, {ENTER}}, 3, 1, 0},
        {"down wraps to the first", 3, 2, {DOWN, {ENTER}}, 1, 1, 0},
        {"right wraps to the first", 3, 2, {RIGHT, {ENTER}}, 1, 1, 0},
        {"round trip", 3, 0, {DOWN, DOWN, DOWN, UP, {ENTER}}, 3, 4, 0},
        {"one item down", 1, 0, {DOWN, {ENTER}}, 1, 1, 0},
        {"one item up", 1, 0, {UP, {ENTER}}, 1, 1, 0},
        {"ordinary key without a function", 3, 1, {{'x'}, {ENTER}}, 2, 0, 0},
        {"tab", 3, 1, {{9}, {ENTER}}, 2, 0, 0},
        {"extended key without a function", 3, 1, {{0, 59}, {0, 82}, {0, 83}, {ENTER}}, 2, 0, 0},
        {"scan code of an arrow as a plain byte", 3, 1, {{72}, {80}, {ENTER}}, 2, 0, 0},
        {"esc after moving", 3, 0, {DOWN, {ESC}}, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        add_items(c.items);
        menudefault = c.start;
        EXPECT_EQ(run(spaced(c.keys, 200)), c.result);
        EXPECT_EQ(ch[0], c.keys.back().ch);
        const std::vector<sound> s = sounds_played();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(short_sweeps_before_last(s).size(), static_cast<size_t>(c.sweeps0));
        ASSERT_TRUE(is_sweep(s.back()));
        EXPECT_EQ(s.back().during, c.sweeps1 ? sweep1(200) : sweep0(200));
        EXPECT_FALSE(pc::speaker_sounding()) << "the last sound is over when getmenu returns";
        if (c.result > 0) {
            EXPECT_EQ(bar_row(), 9 + c.result);
        }
    }
}

// The short sweep steps by DELAY / 10 divided with sign: -30000 gives -3000,
// that is 62536 as the sweep's unsigned parameter, 62 ms a step (an unsigned
// division would give 3553, 3 ms). Enter and Esc take DELAY itself.
struct sound_case { int16_t delay, rate; uint8_t final_key; int64_t short_step_ms, final_step_ms; };

TEST_F(Getmenu, SoundsTakeTheirParameters)
{
    const sound_case cases[] = {
        {30000, 200, ENTER, 3, 30},
        {20000, 500, ESC, 2, 20},
        {-30000, 200, ENTER, 62, 35},
        {9999, 400, ESC, 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        fresh();
        add_items(3);
        DELAY = c.delay;
        RATE = c.rate;
        EXPECT_EQ(run({{10, DOWN}, {700, {c.final_key}}}), c.final_key == ESC ? 0 : 2);
        const std::vector<sound> s = sounds_played();
        ASSERT_GE(s.size(), 3u);
        const sound& moved = s[s.size() - 2];
        const sound& last = s.back();
        ASSERT_TRUE(is_sweep(moved));
        ASSERT_TRUE(is_sweep(last));
        EXPECT_EQ(moved.during, sweep0(static_cast<uint32_t>(c.rate)));
        EXPECT_EQ(last.during, c.final_key == ESC ? sweep1(static_cast<uint32_t>(c.rate)) : sweep0(static_cast<uint32_t>(c.rate)));
        ASSERT_GE(moved.during_ns.size(), 2u);
        EXPECT_EQ(moved.during_ns[1] - moved.during_ns[0], c.short_step_ms * MS);
        EXPECT_EQ(last.during_ns[1] - last.during_ns[0], c.final_step_ms * MS);
        for (size_t i = 0; i + 2 < s.size(); i++) {
            EXPECT_FALSE(is_sweep(s[i])) << "only random tones before the first key";
            EXPECT_EQ(s[i].before.size(), 1u);
        }
    }
}

// However slow the sweeps that RATE makes, the program ends within 2.5 s of
// Esc or Enter: a sweep plays for 2 s at most.
TEST_F(Getmenu, SlowRatesEndTheRunSoonAfterTheKey)
{
    struct { const char* name; std::vector<key_at> keys; int16_t result; } runs[] = {
        {"esc", {{100, {ESC}}}, 0},
        {"enter", {{100, {ENTER}}}, 1},
        {"esc after a move", {{100, DOWN}, {2400, {ESC}}}, 0},
    };
    for (int16_t rate : {int16_t{1}, int16_t{-1}, int16_t{3}}) {
        for (const auto& r : runs) {
            SCOPED_TRACE(std::string(r.name) + " with RATE " + std::to_string(rate));
            fresh();
            add_items(3);
            RATE = rate;
            EXPECT_EQ(run(r.keys), r.result);
            EXPECT_LE(pc::now_ns() - r.keys.back().at_ms * MS, 2500 * MS);
        }
    }
}

TEST_F(Getmenu, RandomTonesPlayUntilTheFirstKeyOfAnyKind)
{
    add_items(3);
    defaulttime = 5;
    // 'x' arrives inside the first tone; Esc ends the run 1.5 s later.
    EXPECT_EQ(run({{100, {'x'}}, {1500, {ESC}}}), 0);
    const std::vector<sound> s = sounds_played();
    ASSERT_EQ(s.size(), 2u) << "one random tone, then only the sweep of Esc";
    EXPECT_EQ(s[0].before.size(), 1u);
    EXPECT_LT(s[0].on_ns, 100 * MS);
    EXPECT_TRUE(is_sweep(s[1]));
    EXPECT_EQ(s[1].during, sweep1(200));
    // The key restarted the countdown at 60: the first second shows 59, not 4.
    EXPECT_EQ(text(24, 40, 41), "59");
    EXPECT_EQ(attr(40, 24), ATTR_CLOCK);
}

// The clock goes on past the end of 32-bit time (2038-01-19 03:14:07 UTC).
TEST_F(Getmenu, ClockPast2038)
{
    const char* tz = std::getenv("TZ");
    const std::string saved_tz = tz ? tz : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    pc::test_clock_epoch_s = INT32_MAX;
    add_items(3);
    DELAY = 100;
    EXPECT_EQ(run({{2500, {ESC}}}), 0);
    EXPECT_GT(timer, int64_t{INT32_MAX});
    EXPECT_EQ(text(24, 54, 77), "Tue Jan 19 03:14:08 2038");
    if (tz)
        setenv("TZ", saved_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(Getmenu, ClockAndCountdownOnlyAfterTheFirstSecond)
{
    add_items(3);
    DELAY = 100;                               // random tones of 0 ms: the loop idles on ticks
    // The 18th tick comes at 18 x 65536 / 1193182 s, about 988.6 ms.
    EXPECT_EQ(run({{980, {ESC}}}), 0);
    EXPECT_EQ(text(24, 40, 41), "  ");
    EXPECT_NE(attr(40, 24), ATTR_CLOCK);
    EXPECT_NE(attr(54, 24), ATTR_CLOCK);
    EXPECT_EQ(count, 17);

    fresh();
    add_items(3);
    DELAY = 100;
    EXPECT_EQ(run({{995, {ESC}}}), 0);
    EXPECT_EQ(text(24, 40, 41), " 9");
    EXPECT_EQ(attr(40, 24), ATTR_CLOCK);
    EXPECT_EQ(attr(41, 24), ATTR_CLOCK);
    EXPECT_EQ(text(24, 54, 77), std::string(pc::ctime(&timer), 24));
    for (int x = 54; x <= 77; x++) EXPECT_EQ(attr(x, 24), ATTR_CLOCK) << x;
    EXPECT_EQ(attr(78, 24), 0x3F) << "the line feed after the clock writes nothing";
    EXPECT_EQ(chr(54 + 24, 24), ' ');
}

TEST_F(Getmenu, CountdownRunOutTakesTheHighlightedItemSilently)
{
    add_items(4);
    menudefault = 2;
    defaulttime = 2;
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(text(24, 40, 41), " 0");
    EXPECT_GE(pc::ticks_run, 36u);
    EXPECT_EQ(count, static_cast<int32_t>(pc::ticks_run));
    EXPECT_LE(pc::ticks_run, 39u) << "left at the first pass after the 36th tick";
    for (const sound& s : sounds_played()) EXPECT_FALSE(is_sweep(s)) << "a run-out countdown plays no sweep";
    EXPECT_FALSE(pc::speaker_sounding());
    // After the 36th tick only the tone that was playing then may finish.
    ASSERT_GE(probe_log.size(), 36u);
    EXPECT_LE(pc::port_log.size() - probe_log[35].port_writes, 1u);
}

// Keys as the terminal sends them, through the key decoder: each is a key
// without a function in the menu, so it silences the random tones and
// restarts the countdown, and the key after it still counts.
TEST_F(Getmenu, TypedKeysWithoutFunction)
{
    struct typed_case { const char* name; std::string typed; uint8_t then; int16_t result; };
    const typed_case cases[] = {
        {"Ctrl-Space", std::string(1, '\0'), ESC, 0},
        {"Ctrl-J", "\n", ESC, 0},
        {"Alt-X", "\x1bx", ESC, 0},
        {"Alt-7", "\x1b" "7", ESC, 0},
        {"Esc Tab", "\x1b\t", ENTER, 2},
        {"Alt-e-acute", "\x1b\xC3\xA9", ENTER, 2},
        {"Esc Ctrl-A", "\x1b\x01", ENTER, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        add_items(3);
        menudefault = 1;
        defaulttime = 5;
        script_keys(100 * MS, decode_typed(c.typed), 0);
        EXPECT_EQ(run({{1500, {c.then}}}), c.result);
        EXPECT_EQ(ch[0], c.then);
        const std::vector<sound> s = sounds_played();
        ASSERT_EQ(s.size(), 2u) << "one random tone, then only the last key's sweep";
        EXPECT_FALSE(is_sweep(s[0]));
        EXPECT_TRUE(is_sweep(s[1]));
        EXPECT_EQ(text(24, 40, 41), "59") << "the key restarted the countdown at 60";
    }
}

// A key held down sends keys faster than the arrow's sweep plays (60 ms).
// The keyboard buffer takes fifteen and drops the rest, so Esc pressed after
// the key is let go takes effect within fifteen sweeps, and the bar stops.
TEST_F(Getmenu, HeldArrowQueuesNoMoreThanTheBufferHolds)
{
    add_items(3);
    constexpr int64_t SWEEP_MS = 60, HELD_MS = 10000, ESC_MS = HELD_MS + 100;
    std::vector<key_at> keys;
    for (int64_t t = 10; t < HELD_MS; t += 33) keys.push_back({t, DOWN});
    keys.push_back({ESC_MS, {ESC}});
    EXPECT_EQ(run(keys), 0);
    const std::vector<sound> s = sounds_played();
    ASSERT_FALSE(s.empty());
    ASSERT_EQ(s.back().during, sweep1(200));
    const int64_t esc_took_ns = s.back().on_ns - ESC_MS * MS;
    EXPECT_GE(esc_took_ns, 0);
    EXPECT_LE(esc_took_ns, pc::KEY_BUFFER_KEYS * SWEEP_MS * MS) << "Esc waited behind more than the buffer holds";
    EXPECT_LE(pc::now_ns() - ESC_MS * MS, 1300 * MS) << "the run ended about a second after Esc";
    int moves_after_esc = 0;
    for (const sound& x : s)
        if (x.on_ns > ESC_MS * MS && x.during == sweep0(200)) moves_after_esc++;
    EXPECT_LE(moves_after_esc, pc::KEY_BUFFER_KEYS);
}

// A key held down at 30 keys a second, 30 keys in all: once it is let go the
// highlight moves on for the keys the buffer took, one sweep each, and no
// longer: the buffer's fifteen keys, each behind the sweep before it, the
// run-on the README and the manual page give for the default DELAY and RATE.
TEST_F(Getmenu, HeldArrowRunsOnForTheBufferedKeysOnly)
{
    add_items(3);
    constexpr int64_t KEYS = 30, ESC_MS = 5000;
    std::vector<key_at> keys;
    int64_t last_down_ns = 0;
    for (int64_t i = 0; i < KEYS; i++) {
        const int64_t t_ms = 10 + i * 1000 / 30;
        keys.push_back({t_ms, DOWN});
        last_down_ns = t_ms * MS;
    }
    keys.push_back({ESC_MS, {ESC}});
    EXPECT_EQ(run(keys), 0);
    int64_t last_move_ns = 0;
    int moves_after = 0;
    for (const sound& x : sounds_played())
        if (x.on_ns > last_down_ns && x.on_ns < ESC_MS * MS && x.during == sweep0(200)) {
            last_move_ns = x.on_ns;
            moves_after++;
        }
    EXPECT_EQ(moves_after, pc::KEY_BUFFER_KEYS);
    EXPECT_EQ((last_move_ns - last_down_ns) / MS, 854) << "the last move after the last Down, ms";
}

// A run whose countdown is out at its first pass waits nowhere, yet what it
// drew reaches the terminal when the program ends.
TEST_F(Getmenu, ScreenShownWhenTheRunEndsBeforeAnyWait)
{
    add_items(3);
    defaulttime = 1;
    pc::host_mode_reset();
    pc::headless_out.clear();
    oldhandler = pc::getvect(pc::INT_TICK);
    pc::setvect(pc::INT_TICK, handler);
    pc::tick_raise(18);
    EXPECT_EQ(getmenu(), 1);
    pc::setvect(pc::INT_TICK, oldhandler);
    pc::platform_shutdown();
    EXPECT_NE(pc::headless_out.find("Item 3"), std::string::npos) << pc::headless_out;
    EXPECT_NE(pc::headless_out.find("Boot selection"), std::string::npos);
    EXPECT_NE(pc::headless_out.find(" 0"), std::string::npos) << "the countdown as last drawn";
}

TEST_F(Getmenu, KeyRestartsTheCountdownAt60)
{
    add_items(4);
    defaulttime = 1;
    DELAY = 100;
    // The key restarts the countdown at 60; the run ends by Esc at 1.2 s.
    EXPECT_EQ(run({{10, DOWN}, {1200, {ESC}}}), 0);
    EXPECT_EQ(text(24, 40, 41), "59");

    fresh();
    add_items(4);
    defaulttime = 1;
    DELAY = 100;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(count, 18) << "a countdown of 1 ends with the 18th tick";
    EXPECT_EQ(text(24, 40, 41), " 0");
}

// Random tones of 0 ms leave every pass without a wait of its own: the loop
// then sleeps to the next tick instead of spinning.
TEST_F(Getmenu, IdleLoopWaitsForTicks)
{
    add_items(3);
    DELAY = 100;
    defaulttime = 2;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(count, 36);
    size_t passes = 0;
    for (const pc::port_write& w : pc::port_log)
        if (w.port == pc::PORT_TIMER_CTRL) passes++;
    EXPECT_GE(passes, 30u);
    EXPECT_LE(passes, 2u * 36u + 4u);
}

// The waits sleep through the ticks nobody reads and run them when they
// wake. Nothing of that may show: every tick sees what it saw when the loop
// woke at every tick, the screen goes out in the same updates, and the run
// ends at the same moment. Keys come at arbitrary moments, among them just
// before, at and just after a second's 18th tick.
TEST_F(Getmenu, SleepingThroughTicksShowsTheSameRun)
{
    struct outcome {
        int16_t result;
        int64_t end_ns;
        std::vector<tick_state> ticks;
        int presents;
        uint64_t screen;
        size_t port_writes;
    };
    struct timed_key { int64_t at_ns; pc::bios_key key; };
    struct scenario { const char* name; int16_t delay; int16_t seconds; std::vector<timed_key> keys; };
    auto second_end = [](uint64_t s) { return pc::tick_deadline_ns(18 * s); };
    // Keys at pseudo-random moments over 40 s, after a first key at 1.3 s.
    std::vector<timed_key> scattered = {{1300 * MS, DOWN}};
    uint32_t r = 12345;
    int64_t at = 1300 * MS;
    for (int i = 0; i < 60; i++) {
        r = r * 1103515245u + 12345u;
        at += static_cast<int64_t>((r >> 8) % 1300) * MS + (r & 0xFF) * 1000;
        const pc::bios_key* k[] = {&DOWN, &UP, &RIGHT, &LEFT};
        scattered.push_back({at, (r >> 20) % 5 == 4 ? pc::bios_key{'x'} : *k[(r >> 20) % 5 % 4]});
    }
    scattered.push_back({at + 700 * MS, {ESC}});
    std::vector<timed_key> edges = {{500 * MS, {'x'}}};
    for (uint64_t s = 2; s < 12; s++) {
        const int64_t e = second_end(s);
        const int64_t near[] = {e - 1, e, e + 1, e - 3 * MS, e + 2 * MS};
        edges.push_back({near[s % 5], s % 2 ? DOWN : pc::bios_key{'y'}});
    }
    edges.push_back({second_end(13) - 1, {ENTER}});
    const scenario scenarios[] = {
        {"countdown runs out during the random tones", 30000, 3, {}},
        {"keys scattered over 40 s", 30000, 30, scattered},
        {"keys at the ends of seconds", 30000, 30, edges},
        {"keys at the ends of seconds, silent tones", 100, 30, edges},
        {"countdown runs out after a key", 30000, 5, {{200 * MS, {'x'}}}},
    };
    for (const scenario& sc : scenarios) {
        outcome got[2];
        for (int lazy = 0; lazy < 2; lazy++) {
            fresh();
            add_items(12);
            DELAY = sc.delay;
            defaulttime = sc.seconds;
            pc::test_every_tick = lazy == 0;
            pc::present_count = 0;
            for (const timed_key& k : sc.keys) pc::test_key(k.at_ns, k.key);
            const int16_t result = run();
            got[lazy] = {result, pc::now_ns(), tick_states, pc::present_count, screen_hash(), pc::port_log.size()};
        }
        pc::test_every_tick = false;
        EXPECT_EQ(got[1].result, got[0].result) << sc.name;
        EXPECT_EQ(got[1].end_ns, got[0].end_ns) << sc.name;
        EXPECT_EQ(got[1].presents, got[0].presents) << sc.name;
        EXPECT_EQ(got[1].screen, got[0].screen) << sc.name;
        EXPECT_EQ(got[1].port_writes, got[0].port_writes) << sc.name;
        ASSERT_EQ(got[1].ticks.size(), got[0].ticks.size()) << sc.name;
        EXPECT_GT(got[0].ticks.size(), 50u) << sc.name;
        for (size_t i = 0; i < got[0].ticks.size(); i++) {
            ASSERT_EQ(got[1].ticks[i], got[0].ticks[i]) << sc.name << ": tick " << i + 1;
            EXPECT_EQ(got[0].ticks[i].tick, i + 1);
            EXPECT_EQ(got[0].ticks[i].count, static_cast<int32_t>(i + 1));
        }
    }
}

// The highlight and the comment are on the screen before the short sweep
// starts: at any tick while the sweep plays, the bar already stands on the new
// row. Esc plays its sweep before menuselect becomes -1.
TEST_F(Getmenu, DrawingComesBeforeTheSweep)
{
    add_items(3);
    RATE = 100;                                // 40 steps of 3 ms: the sweep spans two ticks or more
    EXPECT_EQ(run({{10, DOWN}, {1000, {ESC}}}), 0);
    const std::vector<sound> s = sounds_played();
    ASSERT_GE(s.size(), 3u);
    const sound& moved = s[s.size() - 2];
    const sound& esc = s.back();
    int inside = 0;
    for (const probe_sample& p : probe_log) {
        if (p.port_writes > moved.first_write && p.port_writes <= moved.last_write) {
            inside++;
            EXPECT_EQ(p.bar_attr[10], ATTR_BAR) << "new highlight on row 11 while the sweep plays";
            EXPECT_EQ(p.bar_attr[9], ATTR_ITEM) << "old row already plain";
            EXPECT_EQ(p.menuselect, 1);
        }
        if (p.port_writes > esc.first_write && p.port_writes <= esc.last_write) {
            EXPECT_EQ(p.menuselect, 1) << "Esc sets -1 only after its sound";
            inside++;
        }
    }
    EXPECT_GE(inside, 4);
    EXPECT_EQ(menuselect, -1);
}

struct layout_case { int longest, left, right; };

TEST_F(Getmenu, BoxFitsTheLongestItem)
{
    const layout_case cases[] = {
        {5, 29, 51}, {20, 29, 51}, {21, 28, 51}, {40, 19, 61}, {75, 1, 78}, {76, 1, 79}, {77, 1, 79}, {255, 1, 79},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.longest);
        fresh();
        add("short", "first");
        add(std::string(static_cast<size_t>(c.longest), 'w'), "second");
        menudefault = 1;
        EXPECT_EQ(run({{10, {ENTER}}}), 2);
        EXPECT_EQ(chr(c.left, 9), 0xC9);
        EXPECT_EQ(chr(c.right, 9), 0xBB);
        EXPECT_EQ(chr(c.left, 12), 0xC8);
        EXPECT_EQ(chr(c.right, 12), 0xBC);
        // The bar's blanks keep the foreground that was current; only their background shows.
        for (int x = c.left + 1; x < c.right; x++) EXPECT_EQ(attr(x, 11) >> 4, BROWN) << x;
        EXPECT_EQ(attr(c.left, 11), ATTR_ITEM);
        const int shown = c.longest < 76 ? c.longest : 76;
        const int start = (c.left + 1 + c.right - 1 - shown) / 2;
        EXPECT_EQ(text(11, start, start + shown - 1), std::string(static_cast<size_t>(shown), 'w'));
        for (int x = start; x < start + shown; x++) EXPECT_EQ(attr(x, 11), ATTR_BAR) << x;
        if (c.right < 80) {
            EXPECT_EQ(chr(80, 11), 0xB0) << "column 80 stays shaded";
        }
    }
}

struct comment_case { int length, first_col; };

TEST_F(Getmenu, CommentRow)
{
    const comment_case cases[] = {{0, 0}, {1, 39}, {20, 30}, {78, 1}, {79, 1}, {80, 1}, {81, 1}, {200, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        fresh();
        add("only", std::string(static_cast<size_t>(c.length), 'c'));
        EXPECT_EQ(run({{10, {ENTER}}}), 1);
        const int shown = c.length < 80 ? c.length : 80;
        for (int x = 1; x <= 80; x++) {
            const bool in = shown > 0 && x >= c.first_col && x < c.first_col + shown;
            EXPECT_EQ(chr(x, 21), in ? 'c' : ' ') << x;
            EXPECT_EQ(attr(x, 21), in ? 0x12 : 0x11) << x;
            EXPECT_EQ(chr(x, 22), 0xB2) << "the shade row under the comment stays " << x;
        }
    }
}

TEST_F(Getmenu, DefaultBeyondTheItemsHighlightsTheFirst)
{
    add_items(3);
    menudefault = 7;
    EXPECT_EQ(run({{10, {ENTER}}}), 1);
    EXPECT_EQ(bar_row(), 10);
    EXPECT_EQ(text(21, 35, 43), "Comment 1");
}

// More than ten items: ten rows at a time, the view follows the highlight,
// triangles on the frame tell where more items are, rows 21 to 25 untouched.
struct scroll_case {
    const char* name;
    int16_t items, start;
    std::vector<pc::bios_key> keys;
    int16_t result;
    int first_shown;
};

TEST_F(Getmenu, LongMenusScroll)
{
    const scroll_case cases[] = {
        {"no scroll yet", 15, 0, {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN}, 10, 0},
        {"one down past the view", 15, 9, {DOWN}, 11, 1},
        {"up wraps to the end", 15, 0, {UP}, 15, 5},
        {"down wraps to the top", 20, 19, {DOWN}, 1, 0},
        {"up inside the view", 20, 19, {UP, UP, UP}, 17, 10},
        {"up inside the view after a scroll", 20, 10, {UP}, 10, 1},
        {"up past the view", 20, 12, {UP, UP, UP, UP, UP, UP, UP, UP, UP, UP}, 3, 2},
        {"default below the view", 15, 12, {}, 13, 3},
        {"eleven items", 11, 10, {}, 11, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_fresh(c.items, c.start, c.keys), c.result);
        EXPECT_EQ(bar_row(), 10 + (c.result - 1 - c.first_shown));
        for (int k = 0; k < 10; k++) {
            const std::string label = "Item " + std::to_string(c.first_shown + k + 1);
            const int col = (30 + 50 - static_cast<int>(label.size())) / 2;
            EXPECT_EQ(text(10 + k, col, col + static_cast<int>(label.size()) - 1), label) << "row " << 10 + k;
        }
        EXPECT_EQ(chr(40, 9), c.first_shown > 0 ? 0x1E : 0xCD);
        EXPECT_EQ(chr(40, 20), c.first_shown + 10 < c.items ? 0x1F : 0xCD);
        EXPECT_EQ(chr(29, 20), 0xC8);
        EXPECT_EQ(chr(51, 20), 0xBC);
        const std::string comment = "Comment " + std::to_string(c.result);
        EXPECT_EQ(text(21, (80 - static_cast<int>(comment.size())) / 2, (80 - static_cast<int>(comment.size())) / 2 + static_cast<int>(comment.size()) - 1), comment);
        EXPECT_EQ(chr(40, 22), 0xB2);
        EXPECT_EQ(chr(2, 23), 0xC9);
        EXPECT_EQ(text(24, 5, 9), "Enter");
    }
}

struct golden_case { const char* name; int items; int16_t start; std::vector<pc::bios_key> keys; };

// Screens as the running menu leaves them, before the first second (no clock
// yet), apart from the first, which waits for the clock and masks it.
TEST_F(Getmenu, GoldenScreens)
{
    {
        add("MS-DOS 6.22", "Plain DOS with the memory managers");
        add("Windows 3.11", "The graphical shell");
        add("Games", "No memory managers, all conventional memory free");
        menudefault = 1;
        DELAY = 100;
        EXPECT_EQ(run({{1100, {ESC}}}), 0);
        mask_clock();
        expect_golden("menu_3_items");
    }
    const golden_case cases[] = {
        {"menu_10_items", 10, 9, {}},
        {"menu_15_items_scrolled", 15, 0, {UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_fresh(c.items, c.start, c.keys);
        expect_golden(c.name);
    }
    struct text_case { const char* name; std::string item, comment; };
    const text_case texts[] = {
        {"menu_empty_comment", "Nothing to say", ""},
        {"menu_79_comment", "Long comment", std::string("A comment of seventy-nine characters, ") + std::string(41, '.')},
        {"menu_76_item", std::string(38, '<') + std::string(38, '>'), "The widest box"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        fresh();
        add("First", "The first item");
        add(c.item, c.comment);
        menudefault = 1;
        DELAY = 100;
        run({{10, {ENTER}}});
        expect_golden(c.name);
    }
}

// Home, End, PgUp, PgDn, letters and digits, and mouse presses: each move is
// drawn as an arrow's, scrolls the window as the arrows do and plays the
// arrow's sweep; a key that would land on the highlighted item moves nothing
// and plays nothing. The last key of each case takes an item: Enter, or a
// press on the highlighted item, both with Enter's sweep.
struct move_case {
    const char* name;
    std::vector<std::string> items;            // empty: "Item 1" .. "Item n"
    int16_t n, start;
    std::vector<pc::bios_key> keys;
    int16_t result;
    int moves;                                 // short sweeps
    int first_shown;                           // item on the box's first row at the end
};

const std::vector<std::string> NAMES = {"Shell", "Setup", "Editor", "games", "7-Zip", "sHutdown", "\x9A" "ber"};

const move_case move_cases[] = {
    {"home", {}, 3, 2, {HOME, {ENTER}}, 1, 1, 0},
    {"end", {}, 3, 0, {END, {ENTER}}, 3, 1, 0},
    {"home on the first moves nothing", {}, 3, 0, {HOME, {ENTER}}, 1, 0, 0},
    {"end on the last moves nothing", {}, 3, 2, {END, {ENTER}}, 3, 0, 0},
    {"page down in a short list goes to the last", {}, 3, 0, {PGDN, {ENTER}}, 3, 1, 0},
    {"page up in a short list goes to the first", {}, 3, 2, {PGUP, {ENTER}}, 1, 1, 0},
    {"page down on the last does not wrap", {}, 3, 2, {PGDN, {ENTER}}, 3, 0, 0},
    {"page up on the first does not wrap", {}, 10, 0, {PGUP, {ENTER}}, 1, 0, 0},
    {"page down in ten items", {}, 10, 3, {PGDN, {ENTER}}, 10, 1, 0},
    {"page down scrolls ten rows on", {}, 15, 0, {PGDN, {ENTER}}, 11, 1, 1},
    {"page down twice stops at the last", {}, 15, 0, {PGDN, PGDN, {ENTER}}, 15, 2, 5},
    {"page down then up", {}, 15, 0, {PGDN, PGUP, {ENTER}}, 1, 2, 0},
    {"page up stops at the first", {}, 15, 3, {PGUP, {ENTER}}, 1, 1, 0},
    {"page up from the end of twenty", {}, 20, 15, {PGUP, {ENTER}}, 6, 1, 5},
    {"end of twenty scrolls to the bottom", {}, 20, 0, {END, {ENTER}}, 20, 1, 10},
    {"end then page up", {}, 20, 0, {END, PGUP, {ENTER}}, 10, 2, 9},
    {"home of twenty scrolls to the top", {}, 20, 19, {HOME, {ENTER}}, 1, 1, 0},
    {"letter: the next item with it", NAMES, 7, 0, {{'s'}, {ENTER}}, 2, 1, 0},
    {"letter twice", NAMES, 7, 0, {{'s'}, {'s'}, {ENTER}}, 6, 2, 0},
    {"letter wraps round to the first", NAMES, 7, 0, {{'s'}, {'s'}, {'s'}, {ENTER}}, 1, 3, 0},
    {"letter ignores case", NAMES, 7, 2, {{'S'}, {ENTER}}, 6, 1, 0},
    {"lower-case item found by a capital", NAMES, 7, 0, {{'G'}, {ENTER}}, 4, 1, 0},
    {"digit", NAMES, 7, 0, {{'7'}, {ENTER}}, 5, 1, 0},
    {"accented letter", NAMES, 7, 0, {{0x9A}, {ENTER}}, 7, 1, 0},
    {"accented letter has no ASCII case", NAMES, 7, 0, {{'u'}, {'U'}, {0x81}, {ENTER}}, 1, 0, 0},
    {"letter no item starts with", NAMES, 7, 1, {{'x'}, {ENTER}}, 2, 0, 0},
    {"letter of the highlighted item alone", NAMES, 7, 1, {{'e'}, {ENTER}}, 3, 1, 0},
    {"letter of the highlighted item alone again", NAMES, 7, 2, {{'e'}, {ENTER}}, 3, 0, 0},
    {"signs are no letters", NAMES, 7, 4, {{'-'}, {' '}, {'_'}, {ENTER}}, 5, 0, 0},
    {"letter scrolls the window", {}, 15, 0, {{'i'}, {'i'}, {'i'}, {'i'}, {'i'}, {'i'}, {'i'}, {'i'}, {'i'}, {'i'}, {ENTER}}, 11, 10, 1},
    {"letter in a list of twenty wraps to the top", {}, 20, 19, {{'I'}, {ENTER}}, 1, 1, 0},
    {"press on an item highlights it", {}, 3, 1, {press(40, 10), {ENTER}}, 1, 1, 0},
    {"press on the highlighted item takes it", {}, 3, 1, {press(30, 11)}, 2, 0, 0},
    {"two presses take an item", {}, 3, 1, {press(50, 12), press(50, 12)}, 3, 1, 0},
    {"press left of the bar", {}, 3, 1, {press(29, 10), {ENTER}}, 2, 0, 0},
    {"press right of the bar", {}, 3, 1, {press(51, 12), {ENTER}}, 2, 0, 0},
    {"press above the items", {}, 3, 1, {press(40, 9), {ENTER}}, 2, 0, 0},
    {"press below the items", {}, 3, 1, {press(40, 13), {ENTER}}, 2, 0, 0},
    {"press off the screen", {}, 3, 1, {press(0, 0), {ENTER}}, 2, 0, 0},
    {"right button", {}, 3, 1, {press(40, 10, pc::MOUSE_RIGHT), press(40, 11, pc::MOUSE_RIGHT), {ENTER}}, 2, 0, 0},
    {"middle button", {}, 3, 1, {press(40, 11, pc::MOUSE_MIDDLE), {ENTER}}, 2, 0, 0},
    {"press in a scrolled window", {}, 15, 12, {press(40, 10), {ENTER}}, 4, 1, 3},
    {"press on the last row shown", {}, 15, 0, {press(40, 19), press(40, 19)}, 10, 1, 0},
    {"press after a scroll", {}, 15, 9, {DOWN, press(40, 19), {ENTER}}, 11, 1, 1},
};

TEST_F(Getmenu, MovesOfTheNewKeys)
{
    for (const move_case& c : move_cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.items.empty()) add_items(c.n);
        for (const std::string& t : c.items) add(t, "About " + t);
        ASSERT_EQ(menunum, c.n);
        menudefault = c.start;
        EXPECT_EQ(run(spaced(c.keys, 200)), c.result);
        const std::vector<sound> s = sounds_played();
        ASSERT_FALSE(s.empty());
        const std::vector<sound> sweeps = short_sweeps_before_last(s);
        for (const sound& sw : sweeps) {
            ASSERT_GE(sw.during_ns.size(), 2u);
            EXPECT_EQ(sw.during_ns[1] - sw.during_ns[0], 3 * MS) << "the arrow's sweep, DELAY / 10";
        }
        EXPECT_EQ(sweeps.size(), static_cast<size_t>(c.moves));
        ASSERT_TRUE(is_sweep(s.back()));
        EXPECT_EQ(s.back().during, sweep0(200)) << "Enter's sweep";
        EXPECT_EQ(s.back().during_ns[1] - s.back().during_ns[0], 30 * MS);
        EXPECT_EQ(bar_row(), 10 + (c.result - 1 - c.first_shown));
        const std::string label = c.items.empty() ? "Item " + std::to_string(c.result) : c.items[c.result - 1];
        const int col = (30 + 50 - static_cast<int>(label.size())) / 2;
        EXPECT_EQ(text(bar_row(), col, col + static_cast<int>(label.size()) - 1), label);
        EXPECT_EQ(attr(col, bar_row()), ATTR_BAR);
        if (c.n > 10) {
            const std::string top = "Item " + std::to_string(c.first_shown + 1);
            const int tc = (30 + 50 - static_cast<int>(top.size())) / 2;
            EXPECT_EQ(text(10, tc, tc + static_cast<int>(top.size()) - 1), top) << "the window's first row";
            EXPECT_EQ(chr(40, 9), c.first_shown > 0 ? 0x1E : 0xCD);
            EXPECT_EQ(chr(40, 20), c.first_shown + 10 < c.n ? 0x1F : 0xCD);
        }
        const std::string comment = c.items.empty() ? "Comment " + std::to_string(c.result) : "About " + label;
        const int cc = (80 - static_cast<int>(comment.size())) / 2;
        EXPECT_EQ(text(21, cc, cc + static_cast<int>(comment.size()) - 1), comment);
    }
}

// Keys that move nothing are still keys: they end the random tones and
// restart the countdown at 60, and the key after them counts.
TEST_F(Getmenu, NewKeysThatMoveNothingStillCount)
{
    struct still_case { const char* name; int16_t start; pc::bios_key key; };
    const still_case cases[] = {
        {"home on the first", 0, HOME},
        {"page up on the first", 0, PGUP},
        {"end on the last", 2, END},
        {"letter without an item", 1, {'q'}},
        {"press elsewhere", 1, press(5, 3)},
        {"press with the right button", 1, press(40, 10, pc::MOUSE_RIGHT)},
        {"press off the screen", 1, press(0, 0)},
    };
    for (const still_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        add_items(3);
        menudefault = c.start;
        defaulttime = 5;
        EXPECT_EQ(run({{100, c.key}, {1500, {ESC}}}), 0);
        const std::vector<sound> s = sounds_played();
        ASSERT_EQ(s.size(), 2u) << "one random tone, then only the sweep of Esc";
        EXPECT_FALSE(is_sweep(s[0]));
        EXPECT_EQ(s[1].during, sweep1(200));
        EXPECT_EQ(text(24, 40, 41), "59") << "the key restarted the countdown at 60";
        EXPECT_EQ(bar_row(), 10 + c.start);
    }
}

// While the cursor is hidden, every update leaves the terminal's cursor at
// the first letter of the highlighted item, where screen readers and braille
// displays look; the screen shows the same cells either way. A cursor that
// is shown stays behind the last text written, as the PC shows it.
TEST_F(Getmenu, HiddenCursorRestsOnTheHighlightedItem)
{
    struct reader_case { const char* name; int16_t items, start; std::vector<key_at> keys; int x, y, shown_x, shown_y; };
    const reader_case cases[] = {
        {"first screen", 3, 1, {{10, {ESC}}}, 37, 11, 44, 21},
        {"after a move and two clock updates", 3, 1, {{10, DOWN}, {2100, {ESC}}}, 37, 12, 42, 24},
        {"after a letter", 3, 1, {{10, {'i'}}, {300, {ESC}}}, 37, 12, 44, 21},
        {"after a scroll", 15, 0, {{10, END}, {1200, {ESC}}}, 36, 19, 42, 24},
        {"after a press", 15, 0, {{10, press(40, 14)}, {1200, {ESC}}}, 37, 14, 42, 24},
    };
    for (const reader_case& c : cases)
        for (bool hidden : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (hidden ? ", cursor hidden" : ", cursor shown"));
            fresh();
            add_items(c.items);
            menudefault = c.start;
            pc::host_mode_reset();
            pc::headless_out.clear();
            if (hidden) cursor_off();
            EXPECT_EQ(run(c.keys), 0);
            vt_screen t(80, 25, true);
            t.feed(pc::headless_out);
            EXPECT_EQ(t.cursor_visible(), !hidden);
            EXPECT_EQ(t.cursor_x(), hidden ? c.x : c.shown_x);
            EXPECT_EQ(t.cursor_y(), hidden ? c.y : c.shown_y);
            EXPECT_EQ(bar_row(), c.y);
            EXPECT_EQ(chr(c.x, c.y), 'I');
            EXPECT_EQ(chr(c.x - 1, c.y), ' ');
            for (int y = 1; y <= 25; y++)
                for (int x = 1; x <= 80; x++)
                    ASSERT_EQ(t.at(x, y).cp, pc::cp437_unicode[chr(x, y)]) << x << "," << y;
            EXPECT_EQ(pc::reader_x, 0) << "given up once the menu is over";
            cursor_on();
        }
}

}  // namespace
