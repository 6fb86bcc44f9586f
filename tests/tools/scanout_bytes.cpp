// Bytes the scan-out sends in each terminal mode: a full frame of a menu-like
// screen, a one-cell change, and a full frame of every code in changing
// colours (the worst case).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/scanout.h"
#include "../menu_picture.h"

using namespace pc;

static cell pic[SCREEN_ROWS][SCREEN_COLS];

int main()
{
    struct { const char* name; term_caps caps; } modes[] = {
        {"utf-8, 256 colours", {true, colour_mode::cube256, false, 80, 25}},
        {"utf-8, 16 colours", {true, colour_mode::ansi16, false, 80, 25}},
        {"utf-8, 8 colours", {true, colour_mode::ansi8, false, 80, 25}},
        {"utf-8, NO_COLOR", {true, colour_mode::none, false, 80, 25}},
        {"DEC graphics, 16 colours", {false, colour_mode::ansi16, false, 80, 25}},
        {"DEC graphics, 256 colours", {false, colour_mode::cube256, false, 80, 25}},
    };
    std::printf("%-28s %12s %10s %16s %12s\n", "mode", "menu frame", "one cell", "one cell+cursor", "worst frame");
    for (const auto& m : modes) {
        // A new state for each mode, so that no mode's count depends on what an earlier one left
        // on the terminal.
        scan_state st;
        scan_state_reset(&st);
        std::string out;
        // pic outlives the pass and ends it holding the worst-case picture, so the menu is drawn
        // again for each mode.
        menu_picture(pic);
        scanout(&st, pic, 1, 1, cursor_shape::hidden, m.caps, out);
        const size_t frame = out.size();
        out.clear();
        // st is not reset here: the scan-out can then send the difference from the menu frame
        // instead of a whole screen.
        pic[12][40] = cell{'X', 0x4E};
        scanout(&st, pic, 1, 1, cursor_shape::hidden, m.caps, out);
        const size_t one = out.size();
        out.clear();
        pic[12][41] = cell{'Y', 0x4E};
        // Counted from 1, the Y is at column 42, row 13; the cursor goes just right of it, and the
        // count includes showing it.
        scanout(&st, pic, 43, 13, cursor_shape::underline, m.caps, out);
        const size_t one_cursor = out.size();
        // The attribute grows by 5 or 6 per cell (0, 5, 10, 15, 21) and wraps at 256, so no two
        // neighbours share one.
        for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; i++)
            pic[i / SCREEN_COLS][i % SCREEN_COLS] = cell{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 37 / 7)};
        // Forgetting the screen forces a full frame.
        scan_state_reset(&st);
        out.clear();
        scanout(&st, pic, 1, 1, cursor_shape::hidden, m.caps, out);
        std::printf("%-28s %12zu %10zu %16zu %12zu\n", m.name, frame, one, one_cursor, out.size());
    }
}
