// Bytes the scan-out sends: a full frame of a menu-like screen, a one-cell
// change, and a full frame of every code in changing colours (the worst case).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/scanout.h"

using namespace pc;

static cell pic[SCREEN_ROWS][SCREEN_COLS];

static void menu_like()
{
    for (auto& row : pic)
        for (cell& c : row) c = cell{0xB0, 0x37};
    for (int r = 5; r <= 18; r++)
        for (int c = 20; c <= 60; c++) pic[r][c] = cell{' ', 0x1F};
    for (int c = 20; c <= 60; c++) pic[5][c].ch = pic[18][c].ch = 0xCD;
    for (int r = 5; r <= 18; r++) pic[r][20].ch = pic[r][60].ch = 0xBA;
    const char* item = "Start the backup of the server";
    for (int i = 0; item[i]; i++) pic[8][25 + i] = cell{static_cast<uint8_t>(item[i]), 0x6E};
}

int main()
{
    for (bool utf8 : {true, false}) {
        const term_caps caps = {utf8, 16, false, 80, 25};
        scan_state st;
        scan_state_reset(&st);
        std::string out;
        menu_like();
        scanout(&st, pic, 1, 1, 0, caps, out);
        std::printf("%s full frame (menu-like): %zu bytes\n", utf8 ? "utf-8" : "ascii", out.size());
        out.clear();
        pic[12][40] = cell{'X', 0x4E};
        scanout(&st, pic, 1, 1, 0, caps, out);
        std::printf("%s one-cell change: %zu bytes\n", utf8 ? "utf-8" : "ascii", out.size());
        out.clear();
        pic[12][41] = cell{'Y', 0x4E};
        scanout(&st, pic, 43, 13, 1, caps, out);
        std::printf("%s one-cell change with the cursor shown after it: %zu bytes\n", utf8 ? "utf-8" : "ascii", out.size());
        for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; i++)
            pic[i / SCREEN_COLS][i % SCREEN_COLS] = cell{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 37 / 7)};
        scan_state_reset(&st);
        out.clear();
        scanout(&st, pic, 1, 1, 0, caps, out);
        std::printf("%s full frame (every code, colour changing at almost every cell): %zu bytes\n",
                    utf8 ? "utf-8" : "ascii", out.size());
    }
}
