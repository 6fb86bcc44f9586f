// The tests' host: what the emulated PC needs (pc/host.h) met by a test
// clock with scripted keys, a headless screen and a port log; or, where a
// test turns these off, by the program's own host pieces (the real clock, the
// terminal, the audio thread). Also the renderer run offline. Linked only
// into the tests and the tools that measure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../host/scanout.h"
#include "../pc/host.h"
#include "../pc/keyboard.h"

namespace pc {

// The test clock.
extern bool test_clock;                        // virtual time from 0, nothing really sleeps
constexpr int64_t TEST_CLOCK_EPOCH_S = 1797984000;  // what time() gives at test clock 0 at first: 2026-12-23 00:00:00 UTC
extern int64_t test_clock_epoch_s;             // what time() gives at test clock 0; test_clock_start sets TEST_CLOCK_EPOCH_S
extern bool test_every_tick;                   // the waits wake at every tick, as a program that never sleeps through one
void test_clock_start();                       // headless, virtual time 0, ticks from 0, key script empty, power-on state
void test_clock_stop();                        // back to the real clock: ticks from 0 at once, the screen and port log left as they are
inline int64_t now_ns() { return host_now_ns(); }
void tick_raise(int n);                        // the routine on 1Ch run n times now, whatever the clock says
void test_advance_ns(int64_t ns);              // move the test clock on, running the ticks that fall due
void test_skip_ns(int64_t ns);                 // move the test clock on without a platform call: time spent computing
void test_key(int64_t at_ns, const bios_key& k);  // a key (a press with its screen cell) that arrives at test clock at_ns
void test_sigcont(int64_t at_ns);              // a SIGCONT (with no SIGTSTP before it) when the test clock reaches at_ns

// The headless terminal.
extern bool headless;                          // no terminal: pictures go into headless_out
extern std::string headless_out;               // bytes the scan-out produced while headless
extern int present_count;                      // headless pictures that sent at least one byte
extern term_caps headless_caps;                // what the headless "terminal" is taken to be
void present();                                // what a wait sends first: the picture, headless or to the terminal

// The recorded ports.
struct port_write { int64_t t_ns; uint16_t port; uint8_t value; };
struct speaker_change { int64_t t_ns; bool on; uint32_t divisor; };  // divisor 1..65536
extern bool port_recording;                    // log every write and speaker change
extern std::vector<port_write> port_log;
extern std::vector<speaker_change> speaker_log;
void ports_reset();                            // ports at power-on, logs emptied

// The audio thread's renderer run offline: speaker changes stamped in program time
// rendered into samples, with no device and no real time involved.
enum class sound_tap { wave, output };         // the band-limited wave before the speaker's filters, or what is played
// Samples 0..count-1 at base_ns + n x 1e9 / SOUND_RATE_HZ, as the audio thread renders them from changes.
std::vector<float> sound_render(const std::vector<speaker_change>& changes, int64_t base_ns, size_t count, sound_tap tap);

}  // namespace pc
