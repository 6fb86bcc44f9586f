// What only the tests and the measuring tools use of the platform: the test
// clock and scripted keys, the headless terminal, the port log, the resets to
// the power-on state and the sound renderer run offline. testing.cpp holds the
// test clock, the headless screen and the port log, which the platform reaches
// through seam.cpp; the resets are the modules' own. No header of the program
// includes this one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keys.h"
#include "scanout.h"

namespace pc {

// The test clock.
extern bool test_clock;                        // virtual time from 0, nothing really sleeps
constexpr int64_t TEST_CLOCK_EPOCH_S = 1797984000;  // what time() gives at test clock 0 at first: 2026-12-23 00:00:00 UTC
extern int64_t test_clock_epoch_s;             // what time() gives at test clock 0; test_clock_start sets TEST_CLOCK_EPOCH_S
extern bool tick_auto;                         // with the test clock: false runs ticks only through tick_raise
extern bool tick_lazy;                         // wait.cpp: waits sleep through ticks nobody reads; false wakes at every tick
void test_clock_start();                       // headless, virtual time 0, ticks from 0, key script empty, power-on state
void test_clock_stop();                        // back to the real clock: ticks from 0 at once, the screen and port log left as they are
void tick_raise(int n);                        // pctimer.cpp: run the tick routine n times now
void test_advance_ns(int64_t ns);              // move the test clock on, running the ticks that fall due
void test_skip_ns(int64_t ns);                 // move the test clock on without a platform call: time spent computing
void test_key(int64_t at_ns, const bios_key& k);  // a key (a press with its screen cell) that arrives at test clock at_ns
void test_sigcont(int64_t at_ns);              // a SIGCONT (with no SIGTSTP before it) when the test clock reaches at_ns
int64_t test_now_ns();                         // the test clock's time
int64_t test_time_s();                         // what time() gives on the test clock
void test_arrivals();                          // the scripted keys and SIGCONTs due by the test clock's time, in order
void test_sleep_until(int64_t deadline_ns, int64_t until_ns);  // the test clock jumps to until_ns, or to the next scripted arrival before it

// The headless terminal.
extern bool headless;                          // no terminal; present() renders into headless_out
extern std::string headless_out;               // bytes the scan-out produced while headless
extern int present_count;                      // term.cpp: updates that sent at least one byte, headless or not
extern term_caps headless_caps;                // what the headless "terminal" is taken to be
void headless_present();                       // present() into headless_out
void headless_mode_reset();                    // term_mode_reset() into headless_out
bool utf8_output(bool locale_utf8, int console_kbmode);  // term.cpp: UTF-8 out: the Linux console's keyboard mode (-1 off a console), else the locale

// The recorded ports.
struct port_write { int64_t t_ns; uint16_t port; uint8_t value; };
struct speaker_change { int64_t t_ns; bool on; uint32_t divisor; };  // divisor 1..65536
extern bool port_recording;                    // log every write and speaker change
extern std::vector<port_write> port_log;
extern std::vector<speaker_change> speaker_log;
uint32_t timer2_divisor();                     // ports.cpp: 1..65536 (a loaded 0 counts 65536)
bool speaker_sounding();                       // ports.cpp: gate and data both set
void ports_reset();                            // power-on state, logs emptied

// The power-on state of the modules.
extern uint32_t rand_state;                    // dos.cpp: starts at 1, never seeded
void key_queue_clear();                        // keys.cpp: the keyboard buffer emptied
void tick_reset();                             // pctimer.cpp: tick 0 now, the BIOS routine on 1Ch, no stop noted
void wait_reset();                             // wait.cpp: lazy waits, no tick unseen
void ports_power_on();                         // ports.cpp: counter and gate at power-on, no delay to chain to

// The audio thread's renderer run offline (sound.cpp): speaker changes stamped in program time
// rendered into samples, with no device and no real time involved.
enum sound_tap { SOUND_TAP_WAVE, SOUND_TAP_OUTPUT };  // the band-limited wave before the speaker's filters, or what is played
// Samples 0..count-1 at base_ns + n x 1e9 / SOUND_RATE_HZ, as the audio thread renders them from changes.
std::vector<float> sound_render(const std::vector<speaker_change>& changes, int64_t base_ns, size_t count, sound_tap tap);

}  // namespace pc
