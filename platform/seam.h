// Where the platform meets its tests: the clock, the screen and the speaker.
// The platform asks these procedures for the time, sleeps, screen updates and
// port writes; each does the program's own thing (the monotonic clock, the
// terminal, the audio thread) unless a test put the platform on the test
// clock, the headless screen or the port log (testing.h). seam.cpp is the one
// place that asks which.
#pragma once
#include <cstdint>

namespace pc {

int64_t now_ns();                              // monotonic nanoseconds, or the test clock
int64_t clock_time_s();                        // seconds since 1970 as time() gives them, following the test clock there
void clock_arrivals();                         // what came by the clock's time: the test clock's scripted keys and SIGCONTs; nothing on the real one
bool clock_ticks_come();                       // the ticks fall due by the clock (the test clock may leave them to tick_raise)
bool clock_coarse_follows();                   // the coarse monotonic clock runs with now_ns(): not on the test clock
void clock_sleep_until(int64_t deadline_ns, int64_t until_ns, bool stop_on_key);  // the wait's sleep to until_ns, its own end at deadline_ns; returns early on input if stop_on_key
void present();                                // send what changed, unless the display is off
void term_takeover();                          // idempotent; without a usable terminal: one line to stderr, exit 255
void term_restore();                           // terminal back as it was; safe before takeover and twice
void term_poll_input(int64_t deadline_ns);     // wait for terminal input until the monotonic deadline, decode it into the key queue
void term_mode_reset();                        // the mode command: terminal cleared and in its normal state
void port_written(uint16_t port, uint8_t value);  // a write to a timer or speaker port: the audio thread is wanted
void speaker_changed(int64_t t_ns, bool on, uint32_t divisor);  // what the speaker plays from program time t_ns on

}  // namespace pc
