// What the terminal is, as far as the picture goes, and where the PC's 80x25
// screen sits on it.
#pragma once

namespace pc {

// term_caps::colors: how the terminal is told the PC's colours.
enum class colour_mode {
    none,                                      // NO_COLOR: the terminal's own colours, bars in reverse video
    ansi8,                                     // ANSI 30-37/40-47, bright foregrounds as bold
    ansi16,                                    // ANSI 30-37, 90-97 and 40-47
    cube256,                                   // fixed indexes of the 256-colour cube
};

// The Linux console's output mode as found at take-over: the program draws
// in UTF-8 mode and gives this one back.
enum class console_mode {
    none,                                      // no Linux console
    utf8,                                      // ESC % G
    eight_bit,                                 // ESC % @
};

struct term_caps {
    bool utf8;                                 // UTF-8 locale: VGA glyphs; else DEC line graphics and ASCII stand-ins
    colour_mode colors;
    bool linux_console;                        // bright foregrounds as bold
    int cols, rows;                            // terminal size; the screen is centred, clipped or cut from the top
    bool mouse = false;                        // mouse presses reported (MOUSE_ON_BYTES sent at take-over)
    bool rep = false;                          // the terminal repeats the last glyph on CSI n b (REP): known, never guessed
    console_mode console = console_mode::none; // the Linux console's output mode to give back
    bool screen_reader = false;                // the cursor left where a screen reader should look, also when shown
};

// Presses and the wheel reported (1000), as ESC [ < b ; x ; y M (1006); and back.
constexpr char MOUSE_ON_BYTES[] = "\x1b[?1000h\x1b[?1006h";
constexpr char MOUSE_OFF_BYTES[] = "\x1b[?1006l\x1b[?1000l";

// The Linux console's output modes: UTF-8, and 8-bit through the G0/G1 maps.
constexpr char CONSOLE_UTF8_BYTES[] = "\x1b%G";
constexpr char CONSOLE_8BIT_BYTES[] = "\x1b%@";

struct screen_place {
    int dx, dy;                                // terminal cell = screen cell + (dx, dy)
    int cols;                                  // screen columns the terminal has room for
    int top;                                   // first screen row shown, 0-based
    int term_cols, term_rows;
};

screen_place place_screen(const term_caps& caps);  // centred on a larger terminal, its left columns on a narrower one, cut from the top on a shorter one
int screen_bottom_row(const term_caps& caps);  // terminal row that shows the screen's row 25
bool screen_cell_at(const term_caps& caps, int tx, int ty, int* x, int* y);  // the screen cell terminal cell (tx, ty) shows; false for none

}  // namespace pc
