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

constexpr char MODE_RESET_TEXT[] = "\x1b[0m\x1b[H\x1b[2J";  // what the mode command sends: attributes off, screen cleared

// What the screen showed at the last update, to skip the scan-out when nothing moved.
struct shown_marks { uint32_t generation; int x, y, mode, reader_x, reader_y; };

// The terminal's side of the screen procedures in seam.h.
void tty_takeover();                           // idempotent; without a usable terminal: one line to stderr, exit 255
void tty_restore();                            // terminal back as it was; safe before takeover and twice
void tty_present();                            // send what changed, unless the display is off
void tty_poll_input(int64_t deadline_ns);      // wait for terminal input until the monotonic deadline, decode it into the key queue
void tty_mode_reset();                         // the mode command: terminal cleared and in its normal state
void term_abandon();                           // term_restore without allocating: what was drawn since the last update is not sent
void term_sleep_until(int64_t deadline_ns);    // sleep to the monotonic deadline; a terminal that hangs up meanwhile ends the program
bool screen_moved(const scan_state& st, const shown_marks& m);  // the screen changed since the update m marks (or st was never drawn)
void show_screen(scan_state* st, shown_marks* m, const term_caps& c, std::string& out);  // the scan-out, the reader's cursor parked, m marked
void term_thread_mask(sigset_t* mask);         // a helper thread's mask: every signal blocked but the faults, which reach the restoring handler

}  // namespace pc
