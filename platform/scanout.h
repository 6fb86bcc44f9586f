// Scan-out: turns the video buffer into terminal bytes, like a video card
// turning video memory into a picture. Pure: previous picture and new picture in,
// bytes out.
#pragma once
#include <cstdint>
#include <string>
#include "console.h"

namespace pc {

struct term_caps {
    bool utf8;                                 // UTF-8 locale: VGA glyphs; else ASCII stand-ins
    int colors;                                // 8, 16 or 256
    bool linux_console;                        // bright foregrounds as bold
    int cols, rows;                            // terminal size; the screen is centred or clipped
};

struct scan_state {
    cell shown[SCREEN_ROWS][SCREEN_COLS];      // what the terminal shows now
    bool valid;                                // false: terminal contents unknown, send everything
    int term_x, term_y;                        // terminal cursor, 1-based terminal cells; 0 unknown
    int sgr_attr;                              // attribute the terminal draws with now; -1 unknown
    int cursor_mode;                           // 0 hidden, 1 underline, 2 block; -1 unknown
};

void scan_state_reset(scan_state* st);
// Appends to out what brings the terminal from st->shown to next, with the
// cursor at (cur_x, cur_y) of the 80x25 screen, shown in cursor_mode.
void scanout(scan_state* st, const cell next[SCREEN_ROWS][SCREEN_COLS], int cur_x, int cur_y,
             int cursor_mode, const term_caps& caps, std::string& out);

}  // namespace pc
