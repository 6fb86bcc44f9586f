// Shade fills, frames, the main screen frame and the video controls of the
// text-screen toolkit. Every cell is placed with gotoxy and written with
// cprintf("%c"), so the console's wrap after a window's last column never
// moves a character.
#include "txtfunc.h"

#include <cstring>

#include "../menustate/menustate.h"
#include "../platform/pc/console.h"
#include "../platform/pc/dos.h"

using namespace pc;

// Cursor off sets the end line too: bit 5 of the start line alone hides it.
static constexpr uint8_t CURSOR_HIDDEN_END = 0x08;

// Code page 437 shades and frame pieces.
static constexpr int LIGHT_SHADE = 0xB0, DARK_SHADE = 0xB2;
static constexpr int S_TL = 0xDA, S_TR = 0xBF, S_BL = 0xC0, S_BR = 0xD9, S_V = 0xB3, S_H = 0xC4;
static constexpr int D_TL = 0xC9, D_TR = 0xBB, D_BL = 0xC8, D_BR = 0xBC, D_V = 0xBA, D_H = 0xCD;

static void put_at(int x, int y, int c)
{
    gotoxy(x, y);
    cprintf("%c", c);
}

void back(int x1, int y1, int x2, int y2, int mode)
{
    const int chare = mode == SHADE_LIGHT ? LIGHT_SHADE : DARK_SHADE;
    for (int i = x1; i <= x2; i++)
        for (int j = y1; j <= y2; j++) put_at(i, j, chare);
}

void rect(int x1, int y1, int x2, int y2, int mode)
{
    const bool single = mode == FRAME_SINGLE;
    const int r1 = single ? S_TL : D_TL;
    const int r2 = single ? S_TR : D_TR;
    const int r3 = single ? S_BL : D_BL;
    const int r4 = single ? S_BR : D_BR;
    const int r5 = single ? S_V : D_V;
    const int r6 = single ? S_H : D_H;

    if (x1 != x2 && y1 != y2) {
        put_at(x1, y1, r1);
        put_at(x1, y2, r3);
        put_at(x2, y1, r2);
        put_at(x2, y2, r4);
    } else if (x1 == x2) {
        // A vertical line or a single cell: no corners, the edge character at both ends.
        put_at(x1, y1, r5);
        put_at(x1, y2, r5);
    } else {
        put_at(x1, y1, r6);
        put_at(x2, y1, r6);
    }
    for (int i = x1 + 1; i <= x2 - 1; i++) {
        put_at(i, y1, r6);
        put_at(i, y2, r6);
    }
    for (int i = y1 + 1; i <= y2 - 1; i++) {
        put_at(x1, i, r5);
        put_at(x2, i, r5);
    }
}

// Start column of a title of n characters: 11 + floor((60 - n) / 2). The shift
// rounds toward minus infinity, so titles longer than 60 keep their centre and
// spread over both borders (61 starts at 10, 79 at 1).
static int title_column(const char* title)
{
    const int n = static_cast<int>(std::strlen(title));
    return 11 + ((60 - n) >> 1);
}

void face()
{
    // The display stays blank while the frame is drawn, so the terminal only
    // ever gets the finished picture.
    display_off();
    textmode(TEXT_MODE_C80);
    textcolor(COLOR_WHITE);
    textbackground(color1);
    window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    clrscr();
    back(1, 1, SCREEN_COLS, 21, SHADE_LIGHT);
    textcolor(COLOR_YELLOW);
    back(1, 22, SCREEN_COLS, 22, SHADE_DARK);
    textcolor(COLOR_WHITE);
    // Ends at column 79: writing (80, 25) would scroll the screen.
    rect(2, 23, 79, 25, FRAME_DOUBLE);
    gotoxy(5, 24);
    textcolor(COLOR_LIGHTRED);
    cprintf("Enter");
    textcolor(COLOR_WHITE);
    cprintf("=Continue    ");
    textcolor(COLOR_LIGHTRED);
    cprintf("Esc");
    textcolor(COLOR_WHITE);
    cprintf("=Cancel");
    window(10, 3, 70, 6);
    textbackground(color2);
    clrscr();
    window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    rect(10, 3, 70, 6, FRAME_SINGLE);
    gotoxy(title_column(title0), 4);
    cprintf("%s", title0);
    gotoxy(title_column(title1), 5);
    cprintf("%s", title1);
    display_on();
}

static void video_bios(uint8_t ah, uint8_t al, uint8_t bl, uint8_t ch, uint8_t cl)
{
    REGS r{};
    r.h.ah = ah;
    r.h.al = al;
    r.h.bl = bl;
    r.h.ch = ch;
    r.h.cl = cl;
    int86(INT_VIDEO, &r, &r);
}

void cursor_off() { video_bios(VIDEO_SET_CURSOR, 0, 0, CURSOR_START_HIDDEN, CURSOR_HIDDEN_END); }

void cursor_on() { video_bios(VIDEO_SET_CURSOR, 0, 0, CURSOR_UNDERLINE_START, CURSOR_UNDERLINE_END); }

void display_off() { video_bios(VIDEO_ALT_SELECT, REFRESH_OFF, ALT_REFRESH_CONTROL, 0, 0); }

void display_on() { video_bios(VIDEO_ALT_SELECT, REFRESH_ON, ALT_REFRESH_CONTROL, 0, 0); }
