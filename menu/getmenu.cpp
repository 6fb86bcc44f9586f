// The menu selection: a centred box of items over the main screen frame, a
// highlight bar moved with the arrow keys, the comment of the highlighted item,
// the clock and the countdown on the bottom row, and the sounds that go with it.
// Home, End, PgUp, PgDn, a letter and the mouse move the bar too.
#include <cstring>

#include "menu.h"
#include "../platform/pc/codepage.h"
#include "../platform/pc/console.h"
#include "../platform/pc/dos.h"
#include "../platform/pc/keyboard.h"
#include "../platform/pc/wait.h"
#include "../screen/txtfunc.h"
#include "../sound/siren.h"

int16_t menuselect = 0;
unsigned char ch[2] = {0, 0};
int64_t timer = 0;

static constexpr int MENU_TOP_ROW = 10;        // row of the first item shown
static constexpr int MENU_ROWS = 10;           // items shown at a time: the box keeps rows 9 to 20
static constexpr int COMMENT_ROW = 21;
static constexpr int STATUS_ROW = 24;          // clock and countdown, inside the key legend box
static constexpr int CLOCK_COL = 54;           // 24 characters of ctime text: columns 54 to 77
static constexpr int COUNTDOWN_COL = 40;
static constexpr int16_t COUNTDOWN_AFTER_KEY = 60;
static constexpr int16_t MIN_LINESPC = 20;

static constexpr uint8_t MARK_MORE_ABOVE = 0x1E;  // CP437 small triangle up
static constexpr uint8_t MARK_MORE_BELOW = 0x1F;  // CP437 small triangle down
static constexpr uint8_t FRAME_DOUBLE_H = 0xCD;   // what the marks stand on when they are gone

static constexpr int COLOR_BAR = pc::COLOR_YELLOW;  // shows as brown: a background keeps three bits
static constexpr int16_t NO_ITEM = -1;         // a key or press that leads to no item

// The geometry of the box, fixed for one run of getmenu.
static int16_t menu_n = 0;                     // items in the table, at most MENU_MAX
static int16_t x0 = 0, x1 = 0;                 // columns of the highlight bar
static int16_t y0 = 0, y1 = 0;                 // rows of the first and last item shown
static int16_t first_shown = 0;                // item on row y0 while more items exist than rows

int16_t max(int16_t value1, int16_t value2)
{
    return value1 > value2 ? value1 : value2;
}

// A copy of at most limit bytes of s, zero-terminated, in buf.
static void cut(const char* s, int limit, char* buf)
{
    size_t n = std::strlen(s);
    if (n > static_cast<size_t>(limit)) n = static_cast<size_t>(limit);
    std::memcpy(buf, s, n);
    buf[n] = 0;
}

static int item_row(int16_t k)
{
    return MENU_TOP_ROW + (k - first_shown);
}

// Goes to the centred column of item k on its row and writes the text.
static void write_item(int16_t k)
{
    char shown[ITEM_SHOWN_MAX + 1];
    cut(menuitem[k], ITEM_SHOWN_MAX, shown);
    const int16_t len = static_cast<int16_t>(std::strlen(shown));
    pc::gotoxy((x0 + x1 - len) / 2, item_row(k));
    pc::cprintf("%s", shown);
}

// The column where item k's text starts, as write_item puts it.
static int text_col(int16_t k)
{
    const size_t len = std::strlen(menuitem[k]);
    return (x0 + x1 - static_cast<int>(len < ITEM_SHOWN_MAX ? len : ITEM_SHOWN_MAX)) / 2;
}

// The bar of item k's row in bar_bg with the text in text_fg; both the
// highlight and the plain row end with background blue current.
static void draw_row(int16_t k, int bar_bg, int text_fg)
{
    const int r = item_row(k);
    pc::window(x0, r, x1, r);
    pc::textbackground(bar_bg);
    pc::clrscr();
    pc::window(1, 1, pc::SCREEN_COLS, pc::SCREEN_ROWS);
    pc::textbackground(bar_bg);
    pc::textcolor(text_fg);
    write_item(k);
    pc::textbackground(pc::COLOR_BLUE);
}

// The hidden cursor rests where the highlighted text starts, for screen
// readers and braille displays, which follow it.
static void highlight()
{
    draw_row(menuselect, COLOR_BAR, pc::COLOR_BLUE);
    pc::reader_x = text_col(menuselect);
    pc::reader_y = item_row(menuselect);
}

static void restore_plain(int16_t k)
{
    draw_row(k, pc::COLOR_BLUE, pc::COLOR_WHITE);
}

// The blanks of the comment row take the colours the highlight left: blue on
// blue. A comment of 79 or 80 characters asks for column 0, which the console
// refuses, so it starts at column 1 where clreol left the cursor.
static void show_comment()
{
    char shown[COMMENT_SHOWN_MAX + 1];
    cut(menucomment[menuselect], COMMENT_SHOWN_MAX, shown);
    const int16_t len = static_cast<int16_t>(std::strlen(shown));
    pc::gotoxy(1, COMMENT_ROW);
    pc::clreol();
    pc::gotoxy((pc::SCREEN_COLS - len) / 2, COMMENT_ROW);
    pc::textcolor(pc::COLOR_GREEN);
    pc::cprintf("%s", shown);
}

// With more items than rows, triangles on the box's top and bottom edge tell
// that items lie above or below the rows shown; drawn in the current colours.
static void draw_marks()
{
    if (menu_n <= MENU_ROWS) return;
    const int col = (x0 + x1) / 2;
    pc::gotoxy(col, y0 - 1);
    pc::putch(first_shown > 0 ? MARK_MORE_ABOVE : FRAME_DOUBLE_H);
    pc::gotoxy(col, y1 + 1);
    pc::putch(first_shown + MENU_ROWS < menu_n ? MARK_MORE_BELOW : FRAME_DOUBLE_H);
}

// Moves the rows shown so that the highlighted item is among them; when they
// move, every row shown is drawn again plain and the marks follow.
static void scroll_to_highlight()
{
    int16_t first = first_shown;
    if (menuselect < first) first = menuselect;
    if (menuselect >= first + MENU_ROWS) first = static_cast<int16_t>(menuselect - MENU_ROWS + 1);
    if (first == first_shown) return;
    first_shown = first;
    for (int16_t k = first_shown; k < first_shown + MENU_ROWS; k++) restore_plain(k);
    draw_marks();
}

static void move_to_item(int16_t k)
{
    restore_plain(menuselect);
    menuselect = k;
    scroll_to_highlight();
    highlight();
    show_comment();
}

static void move_highlight(int16_t step)
{
    int16_t k = static_cast<int16_t>(menuselect + step);
    if (k < 0) k = static_cast<int16_t>(menu_n - 1);
    if (k >= menu_n) k = 0;
    move_to_item(k);
}

// Where Home, End, PgUp and PgDn lead: the ends, or a box's height of rows
// on, stopping at the ends (with no more items than rows, the ends).
// NO_ITEM for any other scan code.
static int16_t jump_target(uint8_t scan)
{
    const int16_t page = menu_n < MENU_ROWS ? menu_n : static_cast<int16_t>(MENU_ROWS);
    switch (scan) {
    case pc::SCAN_HOME: return 0;
    case pc::SCAN_END: return static_cast<int16_t>(menu_n - 1);
    case pc::SCAN_PGUP: return max(0, static_cast<int16_t>(menuselect - page));
    case pc::SCAN_PGDN: return static_cast<int16_t>(menuselect + page < menu_n ? menuselect + page : menu_n - 1);
    default: return NO_ITEM;
    }
}

// Letters and digits; the accented letters of code page 437 (80h-9Ah,
// A0h-A5h) count too, matched exactly.
// Letters and their case are the loaded code page's.
static bool letter_or_digit(uint8_t b)
{
    return (b >= '0' && b <= '9') || pc::chargen_letter(b);
}

// The next item after the highlighted one, round to it, whose text starts
// with the key; NO_ITEM for none or a key that is no letter or digit.
static int16_t letter_target(uint8_t key)
{
    if (!letter_or_digit(key)) return NO_ITEM;
    for (int16_t i = 1; i <= menu_n; i++) {
        const auto k = static_cast<int16_t>((menuselect + i) % menu_n);
        if (pc::chargen_small(static_cast<uint8_t>(menuitem[k][0])) == pc::chargen_small(key)) return k;
    }
    return NO_ITEM;
}

// The item shown on the row pressed with the left button, inside the bar's
// columns; NO_ITEM for a press anywhere else.
static int16_t item_pressed(const pc::mouse_press& m)
{
    if (m.button != pc::MOUSE_LEFT || m.x < x0 || m.x > x1 || m.y < y0 || m.y > y1) return NO_ITEM;
    return static_cast<int16_t>(first_shown + (m.y - y0));
}

int16_t first_highlighted()
{
    const int16_t items = menunum < MENU_MAX ? menunum : static_cast<int16_t>(MENU_MAX);
    return menudefault >= 0 && menudefault < items ? menudefault : static_cast<int16_t>(0);
}

int16_t getmenu()
{
    if (menunum <= 0) return GETMENU_NO_ITEMS;
    menu_n = menunum < MENU_MAX ? menunum : static_cast<int16_t>(MENU_MAX);
    face();

    int16_t linespc = 0;
    for (int16_t i = 0; i < menu_n; i++) {
        const size_t len = std::strlen(menuitem[i]);
        linespc = max(linespc, static_cast<int16_t>(len < ITEM_SHOWN_MAX ? len : ITEM_SHOWN_MAX));
    }
    linespc = max(MIN_LINESPC, linespc);
    x0 = static_cast<int16_t>((pc::SCREEN_COLS - linespc) / 2);
    x1 = static_cast<int16_t>((linespc + pc::SCREEN_COLS) / 2);
    y0 = MENU_TOP_ROW;
    y1 = static_cast<int16_t>(y0 + (menu_n < MENU_ROWS ? menu_n : MENU_ROWS) - 1);
    const int16_t start = first_highlighted();
    first_shown = start < MENU_ROWS ? static_cast<int16_t>(0) : static_cast<int16_t>(start - MENU_ROWS + 1);

    // Cleared and framed in the colours face leaves: white on color2.
    pc::window(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
    pc::clrscr();
    pc::window(1, 1, pc::SCREEN_COLS, pc::SCREEN_ROWS);
    rect(x0 - 1, y0 - 1, x1 + 1, y1 + 1, FRAME_DOUBLE);
    for (int16_t i = first_shown; i <= first_shown + (y1 - y0); i++) write_item(i);
    draw_marks();

    menuselect = start;
    highlight();
    show_comment();

    int16_t keypressed = 0;
    const int16_t short_delay = static_cast<int16_t>(DELAY / 10);
    for (;;) {
        bool waited = false;                   // this pass spent time in a sound
        if (timechanged != 0) {
            pc::time(&timer);
            pc::textcolor(pc::COLOR_WHITE);
            pc::gotoxy(CLOCK_COL, STATUS_ROW);
            pc::cprintf("%s", pc::ctime(&timer));
            timechanged = 0;
            pc::gotoxy(COUNTDOWN_COL, STATUS_ROW);
            pc::cprintf("%2d", defaulttime);
            if (defaulttime <= 0) break;
        }
        if (keypressed == 0) {
            siren(SIREN_TONE, static_cast<uint16_t>(DELAY), static_cast<uint16_t>(RATE));
            waited = siren_waits(SIREN_TONE, static_cast<uint16_t>(DELAY));
        }
        if (pc::kbhit()) {
            keypressed = 1;
            defaulttime = COUNTDOWN_AFTER_KEY;
            ch[0] = static_cast<unsigned char>(pc::getch());
            ch[1] = 0;
            if (ch[0] == pc::KEY_ESC) {
                siren(SIREN_DOWN, static_cast<uint16_t>(DELAY), static_cast<uint16_t>(RATE));
                menuselect = MENUSELECT_ESC;
                break;
            }
            // A press on the highlighted item takes it, as Enter does.
            bool take = ch[0] == pc::KEY_ENTER;
            int16_t step = 0, target = NO_ITEM;
            if (ch[0] == pc::KEY_EXTENDED) {
                ch[1] = static_cast<unsigned char>(pc::getch());
                if (ch[1] == pc::SCAN_LEFT || ch[1] == pc::SCAN_UP) step = -1;
                if (ch[1] == pc::SCAN_RIGHT || ch[1] == pc::SCAN_DOWN) step = 1;
                target = ch[1] == pc::SCAN_MOUSE ? item_pressed(pc::mouse_last) : jump_target(ch[1]);
                take = ch[1] == pc::SCAN_MOUSE && target == menuselect;
            } else {
                target = letter_target(ch[0]);
            }
            if (take) {
                siren(SIREN_UP_DOWN, static_cast<uint16_t>(DELAY), static_cast<uint16_t>(RATE));
                break;
            }
            // The arrows always move (round the ends); the other keys move
            // only to another item, and then sound as an arrow does.
            const bool moves = step != 0 || (target != NO_ITEM && target != menuselect);
            if (step != 0) move_highlight(step);
            else if (moves) move_to_item(target);
            if (moves) {
                siren(SIREN_UP_DOWN, static_cast<uint16_t>(short_delay), static_cast<uint16_t>(RATE));
                waited = siren_waits(SIREN_UP_DOWN, static_cast<uint16_t>(short_delay));
            }
        }
        // A pass that played nothing audible would otherwise come straight
        // back: sleep until a key arrives or the tick routine has flagged the
        // next second, which is all this loop looks at. Until the first key
        // each pass plays a new random tone, so that wait ends at every tick.
        if (!waited) pc::idle_wait(keypressed != 0 ? ticks_to_second() : 1u);
    }
    pc::reader_x = 0;
    pc::reader_y = 0;
    return static_cast<int16_t>(menuselect + 1);
}
