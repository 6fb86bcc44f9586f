// A screen like the menu's: shaded background, a double frame, a highlighted
// item and the key legend. The scan-out's tests draw it, and
// tests/tools/scanout_bytes.cpp counts the bytes it takes.
#pragma once
#include "platform/host/scanout.h"

inline void menu_picture(pc::cell pic[pc::SCREEN_ROWS][pc::SCREEN_COLS])
{
    using pc::cell;
    for (int r = 0; r < pc::SCREEN_ROWS; r++)
        for (int c = 0; c < pc::SCREEN_COLS; c++) pic[r][c] = cell{0xB0, 0x3F};
    for (int c = 0; c < pc::SCREEN_COLS; c++) pic[21][c] = cell{0xB2, 0x3E};
    for (int r = 5; r <= 18; r++)
        for (int c = 20; c <= 60; c++) pic[r][c] = cell{' ', 0x1F};
    for (int c = 20; c <= 60; c++) pic[5][c].ch = pic[18][c].ch = 0xCD;
    for (int r = 5; r <= 18; r++) pic[r][20].ch = pic[r][60].ch = 0xBA;
    pic[5][20].ch = 0xC9; pic[5][60].ch = 0xBB; pic[18][20].ch = 0xC8; pic[18][60].ch = 0xBC;
    pic[5][40].ch = 0x1E;
    const char* item = "Start the backup of the server";
    for (int c = 21; c < 60; c++) pic[8][c] = cell{' ', 0x61};
    for (int i = 0; item[i]; i++) pic[8][25 + i] = cell{static_cast<uint8_t>(item[i]), 0x61};
    const char* legend = "Enter=Continue    Esc=Cancel";
    for (int i = 0; legend[i]; i++) pic[23][4 + i] = cell{static_cast<uint8_t>(legend[i]), static_cast<uint8_t>(i < 5 || (i >= 18 && i < 21) ? 0x3C : 0x3F)};
}
