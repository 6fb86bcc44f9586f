// The console's rules over the video buffer: windows, cursor, attributes,
// control bytes, wrap and scroll.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/console.h"
#include "platform/pc/pctimer.h"
#include "platform/testhost/testing.h"

using namespace pc;

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_clock_start();
        startup_attr = STARTUP_ATTR;
        console_reset();
    }
    // Both helpers count from 1 as the console does, while video counts from 0; row_text takes the
    // row first, attr_at the column.
    static std::string row_text(int y, int x1 = 1, int x2 = SCREEN_COLS)
    {
        std::string s;
        for (int x = x1; x <= x2; x++) s += static_cast<char>(video[y - 1][x - 1].ch);
        return s;
    }
    static uint8_t attr_at(int x, int y) { return video[y - 1][x - 1].attr; }
};

TEST_F(Console, PowerOnScreenIsBlankLightGreyOnBlack)
{
    for (int y = 1; y <= SCREEN_ROWS; y++)
        for (int x = 1; x <= SCREEN_COLS; x++) {
            ASSERT_EQ(video[y - 1][x - 1].ch, ' ');
            ASSERT_EQ(video[y - 1][x - 1].attr, 0x07);
        }
    EXPECT_EQ(text_attr, 0x07);
}

struct window_case { int l, t, r, b; bool taken; };

TEST_F(Console, WindowTakenOnlyInsideTheScreen)
{
    const window_case cases[] = {
        {1, 1, 80, 25, true},  {10, 3, 70, 6, true},  {5, 5, 5, 5, true},   {0, 1, 80, 25, false},
        {1, 0, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false}, {11, 3, 10, 6, false},
        {10, 7, 70, 6, false}, {-3, 1, 5, 5, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a window at 20,10 with the cursor at 3,2 inside it, which is 22,11
        // on the screen (20 + 3 - 1, 10 + 2 - 1). A taken window replaces all of this and a
        // refused one leaves it.
        window(20, 10, 30, 12);
        gotoxy(3, 2);
        window(c.l, c.t, c.r, c.b);
        if (c.taken) {
            EXPECT_EQ(win_left, c.l);
            EXPECT_EQ(win_bottom, c.b);
            EXPECT_EQ(cur_x, c.l) << "cursor goes to the new window's top-left";
            EXPECT_EQ(cur_y, c.t);
        } else {
            EXPECT_EQ(win_left, 20) << c.l << "," << c.t << "," << c.r << "," << c.b;
            EXPECT_EQ(win_right, 30);
            EXPECT_EQ(cur_x, 22) << "a refused window leaves the cursor";
            EXPECT_EQ(cur_y, 11);
        }
    }
}

TEST_F(Console, RefusedWindowKeepsOldOneForClrscr)
{
    window(10, 5, 20, 6);
    // Background 1 over the light grey 7 makes 17h, which marks the cells clrscr reached: both
    // corners of the old window, and none of the cells checked just outside it.
    textbackground(1);
    window(1, 1, 81, 25);
    clrscr();
    EXPECT_EQ(attr_at(10, 5), 0x17);
    EXPECT_EQ(attr_at(20, 6), 0x17);
    EXPECT_EQ(attr_at(9, 5), 0x07);
    EXPECT_EQ(attr_at(21, 6), 0x07);
    EXPECT_EQ(attr_at(10, 7), 0x07);
}

TEST_F(Console, GotoxyRefusedOutsideWindow)
{
    window(10, 5, 20, 8);
    // The window is 11 columns by 4 rows, so 11,4 is its last cell, 20,8 on the screen. The
    // refused pairs below include one step past the right edge and one past the bottom.
    gotoxy(11, 4);
    EXPECT_EQ(cur_x, 20);
    EXPECT_EQ(cur_y, 8);
    for (auto [x, y] : {std::pair{0, 1}, {12, 1}, {1, 0}, {1, 5}, {-1, -1}}) {
        gotoxy(x, y);
        EXPECT_EQ(cur_x, 20);
        EXPECT_EQ(cur_y, 8);
    }
    EXPECT_EQ(wherex(), 11);
    EXPECT_EQ(wherey(), 4);
}

TEST_F(Console, AttributeArithmetic)
{
    // A background keeps only its low three bits, so 14 becomes 6 and sits in bits 4-6. Bit 7
    // belongs to the colour: 8Ch over background 7 gives 80h + 70h + 0Ch = FCh, and the plain 12
    // after it clears blink again.
    textcolor(15);
    textbackground(14);
    EXPECT_EQ(text_attr, 0x6F) << "background 14 shows as brown";
    textbackground(9);
    EXPECT_EQ(text_attr, 0x1F);
    textbackground(15);
    EXPECT_EQ(text_attr, 0x7F);
    textcolor(0x8C);
    EXPECT_EQ(text_attr, 0xFC) << "bit 7 of a colour sets blink";
    textcolor(12);
    EXPECT_EQ(text_attr, 0x7C);
    textcolor(0x1F2);
    EXPECT_EQ(text_attr, 0xF2) << "only bits 0-3 and 7 of the colour count";
    textbackground(0);
    textmode(3);
    EXPECT_EQ(text_attr, startup_attr);
}

TEST_F(Console, ClreolFromCursorToWindowEdge)
{
    window(1, 1, 80, 25);
    cputs("abcdefgh");
    window(3, 1, 6, 1);
    // Column 2 of this window is screen column 4, so clreol blanks columns 4 to 6, "def", and the
    // g and h beyond the right edge stay.
    gotoxy(2, 1);
    textbackground(1);
    clreol();
    window(1, 1, 80, 25);
    EXPECT_EQ(row_text(1, 1, 8), "abc   gh");
    EXPECT_EQ(attr_at(4, 1), 0x17);
    EXPECT_EQ(attr_at(7, 1), 0x07);
}

TEST_F(Console, ControlBytes)
{
    window(10, 5, 20, 10);
    // Backspace only moves the cursor; the b goes because X is written over it.
    cputs("ab\bX");
    EXPECT_EQ(row_text(5, 10, 12), "aX ");
    gotoxy(1, 2);
    cputs("\b\bq");
    EXPECT_EQ(row_text(6, 10, 10), "q") << "backspace stops at the left edge";
    gotoxy(4, 3);
    cputs("m\nn");
    EXPECT_EQ(row_text(7, 13, 13), "m");
    EXPECT_EQ(row_text(8, 14, 14), "n") << "line feed keeps the column";
    cputs("\rr");
    EXPECT_EQ(row_text(8, 10, 10), "r") << "carriage return goes to the left edge";
    int bells = bell_pending;
    cputs("\a");
    EXPECT_EQ(bell_pending, bells + 1);
    EXPECT_EQ(wherex(), 2) << "the bell prints nothing";
    gotoxy(1, 4);
    // Tab, vertical tab, form feed and escape are printed as pictures, not obeyed. The closing 0
    // ends the string, so six cells are checked, in screen row 8 from column 10.
    const char glyphs[] = {9, 11, 12, 27, 1, 0x7F, 0};
    cputs(glyphs);
    for (int i = 0; i < 6; i++) EXPECT_EQ(video[7][9 + i].ch, static_cast<uint8_t>(glyphs[i]));
}

TEST_F(Console, WrapPastRightEdge)
{
    window(10, 5, 14, 6);
    cputs("abcdefg");
    EXPECT_EQ(row_text(5, 10, 14), "abcde");
    EXPECT_EQ(row_text(6, 10, 11), "fg");
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
}

TEST_F(Console, WritingBottomRightCellScrollsAtOnce)
{
    window(1, 1, 80, 25);
    gotoxy(1, 25);
    cputs("bottom");
    gotoxy(1, 24);
    cputs("above");
    // The background changes only after both texts are written, so 17h at the start of row 25 can
    // come only from the scroll.
    textbackground(1);
    gotoxy(80, 25);
    putch('Z');
    EXPECT_EQ(row_text(23, 1, 5), "above");
    EXPECT_EQ(row_text(24, 1, 6), "bottom");
    EXPECT_EQ(video[23][79].ch, 'Z');
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    EXPECT_EQ(attr_at(1, 25), 0x17) << "the new row takes the current attribute";
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 25);
}

TEST_F(Console, ScrollStaysInsideWindow)
{
    window(1, 1, 80, 25);
    gotoxy(1, 3);
    cputs("outside");
    window(5, 4, 8, 5);
    cputs("abcdefgh");  // fills both rows, the last byte scrolls
    window(1, 1, 80, 25);
    EXPECT_EQ(row_text(3, 1, 7), "outside");
    EXPECT_EQ(row_text(4, 5, 8), "efgh");
    EXPECT_EQ(row_text(5, 5, 8), "    ");
}

TEST_F(Console, CprintfFormats)
{
    cprintf("%s|%c|%2d|%2d|plain", "txt", 0xB0, 7, 123);
    std::string expect = "txt|\xB0| 7|123|plain";
    EXPECT_EQ(row_text(1, 1, static_cast<int>(expect.size())), expect);
    gotoxy(1, 2);
    // Rows 2 to 9 take 640 of the 700 x's and row 10 the other 60, so END starts at column 61.
    std::string longtext(700, 'x');
    longtext += "END";
    cprintf("%s", longtext.c_str());
    EXPECT_EQ(row_text(10, 61, 63), "END") << "long output wraps over rows";
}

}  // namespace
