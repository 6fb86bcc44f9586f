// The screen's place on the terminal.
#include "placement.h"

#include "../pc/console.h"

namespace pc {

// A larger terminal shows the screen centred. A narrower one shows its left
// columns. A shorter one loses rows from the top: the PC screen keeps its
// least important rows there (the menu's rows 1 and 2 are only shade), and
// everything drawn at the bottom (the menu box, the comment row, the clock,
// the countdown and the key legend) stays whole the longest.
screen_place place_screen(const term_caps& caps)
{
    int tc = caps.cols > 0 ? caps.cols : SCREEN_COLS;
    int tr = caps.rows > 0 ? caps.rows : SCREEN_ROWS;
    screen_place p{};
    p.dx = tc > SCREEN_COLS ? (tc - SCREEN_COLS) / 2 : 0;
    p.cols = tc < SCREEN_COLS ? tc : SCREEN_COLS;
    p.top = tr < SCREEN_ROWS ? SCREEN_ROWS - tr : 0;
    p.dy = tr > SCREEN_ROWS ? (tr - SCREEN_ROWS) / 2 : -p.top;
    p.term_cols = tc;
    p.term_rows = tr;
    return p;
}

int screen_bottom_row(const term_caps& caps)
{
    const screen_place p = place_screen(caps);
    return SCREEN_ROWS + p.dy;
}

// The inverse of the placement, for the cells the mouse reports.
bool screen_cell_at(const term_caps& caps, int tx, int ty, int* x, int* y)
{
    const screen_place p = place_screen(caps);
    const int sx = tx - p.dx, sy = ty - p.dy;
    if (sx < 1 || sx > p.cols || sy <= p.top || sy > SCREEN_ROWS) return false;
    *x = sx;
    *y = sy;
    return true;
}

}  // namespace pc
