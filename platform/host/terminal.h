// The terminal as the PC's screen and keyboard: taken over on the first
// picture or key read, given back on every way out.
#pragma once

namespace pc {

struct terminal_life {
    bool taken = false;                        // the program's modes are in force
    bool ever_given_back = false;              // once given back, it stays given back
    bool exit_hook_set = false;
    bool console_asked = false;                // the Linux console's answer about its output mode is awaited
};

extern terminal_life life;

void terminal_takeover(bool quietly);          // idempotent; without a usable terminal one line to stderr and exit 255, or (quietly) nothing
void terminal_give_back();                     // the modes and signals as they were before the take-over, the terminal let go
void terminal_abandon();                       // without allocating or waiting: the exit bytes once, the terminal given back
void terminal_follow_signals();                // what a stop or a resize left to do: modes again, size again, the screen resent
void terminal_repaint();                       // Ctrl-L: the running modes and the whole screen sent again
void terminal_cursor_report(int row, int col);  // where the cursor is, as the terminal answered: the console's output mode found
void terminal_palette_256();                   // the terminal showed the 256-colour palette: used from the next picture on
void terminal_mode_reset();                    // the mode command: the screen cleared, the terminal in its normal state
[[noreturn]] void terminal_hung_up();          // the terminal went away: the program ends as by SIGHUP

}  // namespace pc
