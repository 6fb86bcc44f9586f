// The terminal: the controlling terminal (/dev/tty), else the one the program was
// given, stands for the PC's screen and keyboard. Taken over on the first draw or
// key read, restored on every way out.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include "scanout.h"

namespace pc {

constexpr size_t SIGNAL_STACK_BYTES = 65536;   // a thread's own stack for the restoring handler: a crash on a full stack restores too

extern bool display_enabled;                   // video refresh on (int 10h AH=12h BL=36h)
extern int cursor_mode;                        // a CURSOR_MODE_ value, as int 10h AH=01h set it

void term_takeover();                          // idempotent; without a usable terminal: one line to stderr, exit 255
void term_restore();                           // terminal back as it was; safe before takeover and twice
void term_abandon();                           // term_restore without allocating: what was drawn since the last update is not sent
void present();                                // send what changed, unless the display is off
void term_poll_input(int64_t deadline_ns);     // wait for terminal input until the monotonic deadline, decode it into the key queue
void term_sleep_until(int64_t deadline_ns);    // sleep to the monotonic deadline; a terminal that hangs up meanwhile ends the program
void term_mode_reset();                        // the mode command: terminal cleared and in its normal state
void term_thread_mask(sigset_t* mask);         // a helper thread's mask: every signal blocked but the faults, which reach the restoring handler

}  // namespace pc
