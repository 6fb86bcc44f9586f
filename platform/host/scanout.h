// Scan-out: turns the video buffer into terminal bytes, like a video card
// turning video memory into a picture. Pure: previous picture and new picture in,
// bytes out.
#pragma once
#include <cstdint>
#include <string>
#include "../pc/console.h"
#include "pen.h"
#include "placement.h"

namespace pc {

// The terminal's character set G0, as far as the scan-out knows.
enum class charset { unknown, ascii, dec };

struct scan_state {
    cell shown[SCREEN_ROWS][SCREEN_COLS];      // what the terminal shows now
    bool valid;                                // false: terminal contents unknown, send everything
    int term_x, term_y;                        // terminal cursor, 1-based terminal cells; 0 unknown
    int sgr_attr;                              // attribute the terminal draws with now (its look under NO_COLOR); -1 unknown
    cursor_shape cursor;                       // as the terminal shows it; unknown at first
    pc::charset charset;
    bool shape_set;                            // a cursor shape other than the terminal's own was sent
};

void scan_state_reset(scan_state* st);
int takeover_bytes(char* buf, int size);       // the modes that decide where and how text lands, reset; the length
int exit_bytes(const term_caps& caps, bool shape_set, char* buf, int size);  // what gives the terminal back; snprintf's result
void scan_forget(scan_state* st, int ty, int cols, const term_caps& caps);  // terminal cells 1..cols of row ty, the pen and the cursor: not as sent
void scan_park(scan_state* st, int x, int y, const term_caps& caps, std::string& out);  // hidden cursor (any, for a screen reader) to screen cell (x, y)
// Appends to out what brings the terminal from st->shown to next, with the
// cursor at (cur_x, cur_y) of the 80x25 screen, shown as cursor.
void scanout(scan_state* st, const cell next[SCREEN_ROWS][SCREEN_COLS], int cur_x, int cur_y,
             cursor_shape cursor, const term_caps& caps, std::string& out);

}  // namespace pc
