// Text console: an 80x25 video buffer of CP437 cells with a window, a cursor
// and a current attribute, plus the keyboard read one byte at a time.
// Writing only changes memory; the terminal is brought up to date by the
// scan-out whenever the program waits (see term.h).
#pragma once
#include <cstdint>

namespace pc {

constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_ROWS = 25;
constexpr uint8_t STARTUP_ATTR = 0x07;  // light grey on black, what the PC shows after boot

struct cell { uint8_t ch; uint8_t attr; };

extern cell video[SCREEN_ROWS][SCREEN_COLS];   // video memory: video[row-1][col-1]
extern int win_left, win_top, win_right, win_bottom;  // current window, absolute 1-based
extern int cur_x, cur_y;                       // cursor, absolute 1-based
extern uint8_t text_attr;                      // current attribute
extern uint8_t startup_attr;                   // attribute under the cursor at start-up, bit 7 cleared
extern uint32_t video_generation;              // bumped by every change of cells or cursor
extern int bell_pending;                       // bell bytes written, sounded with the next update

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
void console_reset();                          // back to the power-on state (tests, the mode command)

}  // namespace pc
