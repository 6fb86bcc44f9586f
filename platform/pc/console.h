// Text console: an 80x25 video buffer of CP437 cells with a window, a cursor
// and a current attribute, plus the keyboard read one byte at a time.
// Writing only changes memory, as on the PC; the host shows the video memory
// whenever the program waits (host.h), as the video card scans it out.
#pragma once
#include <cstdint>

namespace pc {

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr uint8_t STARTUP_ATTR = 0x07;  // light grey on black, what the PC shows after boot

// The 16 colours of the PC text palette, as textcolor and textbackground take them.
constexpr int COLOR_BLACK = 0, COLOR_BLUE = 1, COLOR_GREEN = 2, COLOR_CYAN = 3, COLOR_RED = 4,
              COLOR_MAGENTA = 5, COLOR_BROWN = 6, COLOR_LIGHTGRAY = 7, COLOR_DARKGRAY = 8,
              COLOR_LIGHTBLUE = 9, COLOR_LIGHTGREEN = 10, COLOR_LIGHTCYAN = 11, COLOR_LIGHTRED = 12,
              COLOR_LIGHTMAGENTA = 13, COLOR_YELLOW = 14, COLOR_WHITE = 15;
// A cell's attribute: foreground in bits 0-3 (bit 3 bright), background in bits 4-6, blink in bit 7.
constexpr uint8_t ATTR_FG = 0x0F, ATTR_BRIGHT = 0x08, ATTR_BG = 0x70, ATTR_BLINK = 0x80;
constexpr int ATTR_BG_SHIFT = 4;
constexpr int TEXT_MODE_C80 = 3;        // 80x25 colour text, the one mode there is
constexpr uint8_t BELL = 7;             // written through the console it rings with the next update
// The text cursor's shape, as int 10h AH=01h left it (unknown: what a terminal shows before it is told).
enum class cursor_shape { unknown, hidden, underline, block };

struct cell { uint8_t ch; uint8_t attr; };

extern cell video[SCREEN_ROWS][SCREEN_COLS];   // video memory: video[row-1][col-1]
extern int win_left, win_top, win_right, win_bottom;  // current window, absolute 1-based
extern int cur_x, cur_y;                       // cursor, absolute 1-based
extern uint8_t text_attr;                      // current attribute
extern uint8_t startup_attr;                   // attribute under the cursor at start-up, bit 7 cleared
extern uint32_t video_generation;              // bumped by every change of cells or cursor
extern int bell_pending;                       // bell bytes written, sounded with the next update
extern int reader_x, reader_y;                 // where the hidden cursor rests for screen readers, absolute 1-based; 0 nowhere
extern cursor_shape cursor_mode;               // as int 10h AH=01h set it
extern bool display_enabled;                   // video refresh on (int 10h AH=12h BL=36h): off, nothing new is shown

void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
void clrscr();
void clreol();
void textcolor(int color);
void textbackground(int color);
void textmode(int mode);
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int cputs(const char* s);
int putch(int c);
int wherex();
int wherey();
int getch();
int kbhit();
void console_reset();                          // back to the power-on state (the mode command)
bool console_blank();                          // the power-on screen with the cursor home and no bell: nothing drawn yet

}  // namespace pc
