// What the emulated PC needs of the machine it runs on, and all it knows of
// it: the time, one wait (in which the picture goes out, keys come in and
// signals are seen), the keyboard and screen taken and given back, and the
// speaker. The program's host (platform/host) implements it on a Linux
// terminal and ALSA; the tests' host (platform/testhost) on a virtual clock,
// a headless screen and a port log.
#pragma once
#include <cstdint>

namespace pc {

// Why the host's wait ended: it slept its time (or woke for reasons of its
// own), a key waits (when asked for), or a signal came, after which the
// program's loop looks at what changed.
enum class wake { slept, key, signal };

int64_t host_now_ns();                         // the monotonic time base of every device of the PC
int64_t host_time_s();                         // seconds since 1970, as the wall clock says
wake host_wait(int64_t until_ns, bool for_keys);  // the newest picture out, then keys into the keyboard buffer until until_ns; for_keys: back once a key waits
void host_poll_keys();                         // keys that came meanwhile into the keyboard buffer; sends no picture, never waits
void host_takeover();                          // keyboard and screen wanted now; without a usable terminal: one line to stderr, exit 255
void host_mode_reset();                        // the mode command: screen cleared, its modes reset
void host_shutdown();                          // sound stopped, the last picture out, the terminal given back; safe before takeover and twice
void host_abandon();                           // the same without allocating or waiting: what was drawn since the last picture is not sent
void host_port(int64_t t_ns, uint16_t port, uint8_t value);  // a timer or speaker port written at program time t_ns
void host_speaker(int64_t t_ns, bool on, uint32_t divisor);  // what the speaker plays from program time t_ns on
void host_speaker_hold(int64_t until_ns);      // no speaker change comes before program time until_ns (the program sits in a delay)

}  // namespace pc
