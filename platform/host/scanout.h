// Scan-out: turns the video buffer into terminal bytes, like a video card
// turning video memory into a picture. Pure: previous picture and new picture in,
// bytes out.
#pragma once
#include <cstdint>
#include <string>
#include "../pc/console.h"

namespace pc {

// term_caps::colors: how the terminal is told the PC's colours.
enum class colour_mode {
    none,                                      // NO_COLOR: the terminal's own colours, bars in reverse video
    ansi8,                                     // ANSI 30-37/40-47, bright foregrounds as bold
    ansi16,                                    // ANSI 30-37, 90-97 and 40-47
    cube256,                                   // fixed indexes of the 256-colour cube
};

struct term_caps {
    bool utf8;                                 // UTF-8 locale: VGA glyphs; else DEC line graphics and ASCII stand-ins
    colour_mode colors;
    bool linux_console;                        // bright foregrounds as bold
    int cols, rows;                            // terminal size; the screen is centred, clipped or cut from the top
    bool mouse = false;                        // mouse presses reported (MOUSE_ON_BYTES sent at take-over)
};

// Presses and the wheel reported (1000), as ESC [ < b ; x ; y M (1006); and back.
constexpr char MOUSE_ON_BYTES[] = "\x1b[?1000h\x1b[?1006h";
constexpr char MOUSE_OFF_BYTES[] = "\x1b[?1006l\x1b[?1000l";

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

extern const uint8_t pc_xterm256[16];          // 256-colour index nearest each PC colour's VGA levels

void scan_state_reset(scan_state* st);
int screen_bottom_row(const term_caps& caps);  // terminal row that shows the screen's row 25
int takeover_bytes(char* buf, int size);       // the modes that decide where and how text lands, reset; the length
int exit_bytes(const term_caps& caps, bool shape_set, char* buf, int size);  // what gives the terminal back; snprintf's result
bool screen_cell_at(const term_caps& caps, int tx, int ty, int* x, int* y);  // the screen cell terminal cell (tx, ty) shows; false for none
void scan_park(scan_state* st, int x, int y, const term_caps& caps, std::string& out);  // hidden cursor to screen cell (x, y)
// Appends to out what brings the terminal from st->shown to next, with the
// cursor at (cur_x, cur_y) of the 80x25 screen, shown as cursor.
void scanout(scan_state* st, const cell next[SCREEN_ROWS][SCREEN_COLS], int cur_x, int cur_y,
             cursor_shape cursor, const term_caps& caps, std::string& out);

}  // namespace pc
