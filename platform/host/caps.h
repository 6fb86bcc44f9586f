// What the terminal can do, decided at take-over from the environment and
// the console's own mode: nothing waits for an answer that a serial line or
// a multiplexer may never give.
#pragma once
#include "scanout.h"

namespace pc {

extern term_caps caps;                         // the terminal's, from the take-over on

void caps_read(const char* term, int console_kbmode, int cols, int rows);  // caps from TERM, the environment, the console's mode and the reported size
void caps_resize(int cols, int rows);          // the size again, as the terminal reports it now
int caps_esc_delay_ms();                       // ESCDELAY: how long an Esc waits for what may follow it, in ms; -1 unset
bool caps_ask_repeat();                        // worth finding out whether the terminal executes REP
bool caps_ask_palette();                       // the 16 colours TERM promises may be a 256-colour palette after all: worth asking
bool utf8_output(bool locale_utf8, int console_kbmode);  // UTF-8 out: always on a Linux console (put into UTF-8 mode; console_kbmode NOT_A_CONSOLE off one), else the locale
console_mode console_found(int console_kbmode);  // the console's output mode as its keyboard mode suggests, until it has told

}  // namespace pc
