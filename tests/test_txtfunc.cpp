// Shade fills, frames, the main screen frame and the video controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "golden.h"
#include "menu/menu.h"
#include "platform/pc/console.h"
#include "platform/pc/pctimer.h"

#include "platform/testhost/testing.h"
#include "screen/txtfunc.h"
#include "testutil.h"

using namespace pc;

namespace {

// Picture letters for the cells of small drawings: '.' an untouched blank.
uint8_t glyph(char c)
{
    // Lower-case a to d are single-line corners and upper-case A to D double-line ones, so a
    // picture cannot show those letters as text. A character without a case of its own stands for
    // itself.
    switch (c) {
    case '1': return 0xB0;  // light shade
    case '2': return 0xB2;  // dark shade
    case 'a': return 0xDA;  // single frame: top-left, top-right, bottom-left, bottom-right
    case 'b': return 0xBF;
    case 'c': return 0xC0;
    case 'd': return 0xD9;
    case '|': return 0xB3;
    case '-': return 0xC4;
    case 'A': return 0xC9;  // double frame
    case 'B': return 0xBB;
    case 'C': return 0xC8;
    case 'D': return 0xBC;
    case 'I': return 0xBA;
    case '=': return 0xCD;
    case '.': return ' ';
    default: return static_cast<uint8_t>(c);
    }
}

// Gives a title whose length and position can be read off the screen: letters run from base and
// start over after 26, so with n = 60 and base 'a' the last one, index 59, is 'h'. The buffer must
// hold n + 1 bytes; n = 0 makes the title empty.
void title_of(char* title, int n, char base)
{
    for (int i = 0; i < n; i++) title[i] = static_cast<char>(base + i % 26);
    title[n] = 0;
}

// Starts each test from the menu screen with both titles empty. The helpers take columns and rows
// counted from 1, as gotoxy does, and read the screen memory directly, so nothing has to be sent
// to a terminal first.
class Txtfunc : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_menu_screen();
        // The titles are globals that face() draws, so text from an earlier test would otherwise
        // turn up in the frames expected here.
        title0[0] = 0;
        title1[0] = 0;
    }
    // The screen memory is indexed row first and from 0: ch_at(10, 4) reads video[3][9].
    static uint8_t ch_at(int x, int y) { return video[y - 1][x - 1].ch; }
    static uint8_t attr_at(int x, int y) { return video[y - 1][x - 1].attr; }
    // Rows 1..picture.size() of columns 1..width compared with the picture.
    static void expect_picture(const std::vector<std::string>& picture, const std::string& what)
    {
        // Compares characters without colours, and just the cells the picture covers; a stray
        // write beyond its rows or columns is not noticed, which is why the pictures carry blank
        // margins.
        for (size_t r = 0; r < picture.size(); r++)
            for (size_t c = 0; c < picture[r].size(); c++) {
                const int x = static_cast<int>(c) + 1, y = static_cast<int>(r) + 1;
                EXPECT_EQ(ch_at(x, y), glyph(picture[r][c])) << what << " at column " << x << " row " << y;
            }
    }
};

// --- back and rect -------------------------------------------------------

struct draw_case {
    const char* what;
    bool is_rect;
    // Mode 0 selects the light shade or the single line; the other values tried here, -1 included,
    // select the dark shade or the double line.
    int x1, y1, x2, y2, mode;
    std::vector<std::string> picture;          // rows 1-5, columns 1-8
    int end_x, end_y;                          // cursor afterwards; 0 when nothing is written
};

// Draws each case on a fresh screen and checks four things: the characters, the colours cell by
// cell, where the cursor ends, and that the current colours are kept.
TEST_F(Txtfunc, BackAndRectCells)
{
    // The cursor column and row tell which cell was written last. The frame from (2,2) to (6,4)
    // ends at (7,3), so its last write was the right edge at (6,3); the 2x2 frame has no edges
    // between its corners and ends at (4,3), after the bottom-right corner. A block ends after its
    // bottom-right cell.
    const draw_case cases[] = {
        {"back one cell", false, 3, 2, 3, 2, 0, {"........", "..1.....", "........"}, 4, 2},
        {"back block mode 1", false, 2, 2, 5, 3, 1, {"........", ".2222...", ".2222...", "........"}, 6, 3},
        {"back mode 2", false, 2, 2, 3, 2, 2, {"........", ".22.....", "........"}, 4, 2},
        {"back mode -1", false, 2, 2, 2, 3, -1, {"........", ".2......", ".2......", "........"}, 3, 3},
        {"back light block", false, 2, 2, 4, 3, 0, {"........", ".111....", ".111....", "........"}, 5, 3},
        {"back x reversed", false, 5, 2, 2, 3, 0, {"........", "........", "........", "........"}, 0, 0},
        {"back y reversed", false, 2, 3, 5, 2, 1, {"........", "........", "........", "........"}, 0, 0},
        {"rect one cell", true, 3, 2, 3, 2, 0, {"........", "..|.....", "........"}, 4, 2},
        {"rect one cell double", true, 3, 2, 3, 2, 1, {"........", "..I.....", "........"}, 4, 2},
        {"rect vertical line", true, 3, 2, 3, 4, 0, {"........", "..|.....", "..|.....", "..|.....", "........"}, 4, 3},
        {"rect horizontal line", true, 2, 2, 6, 2, 1, {"........", ".=====..", "........"}, 6, 2},
        {"rect horizontal line mode -1", true, 2, 2, 4, 2, -1, {"........", ".===....", "........"}, 4, 2},
        {"rect 2x2", true, 2, 2, 3, 3, 0, {"........", ".ab.....", ".cd.....", "........"}, 4, 3},
        {"rect 2x2 mode 2", true, 2, 2, 3, 3, 2, {"........", ".AB.....", ".CD.....", "........"}, 4, 3},
        {"rect 2xN", true, 2, 1, 3, 5, 1, {".AB.....", ".II.....", ".II.....", ".II.....", ".CD....."}, 4, 4},
        {"rect Nx2", true, 2, 2, 6, 3, 0, {"........", ".a---b..", ".c---d..", "........"}, 6, 3},
        {"rect frame", true, 2, 2, 6, 4, 0, {"........", ".a---b..", ".|...|..", ".c---d..", "........"}, 7, 3},
        {"rect frame mode -1", true, 2, 2, 6, 4, -1, {"........", ".A===B..", ".I...I..", ".C===D..", "........"}, 7, 3},
        // Reversed axes: the end cells go where they are given, the loops along
        // the reversed axis write nothing.
        {"rect x reversed", true, 6, 2, 2, 4, 0, {"........", ".b...a..", ".|...|..", ".d...c..", "........"}, 3, 3},
        {"rect y reversed", true, 2, 4, 6, 2, 1, {"........", ".C===D..", "........", ".A===B..", "........"}, 6, 2},
        {"rect both reversed", true, 5, 4, 2, 2, 0, {"........", ".d..c...", "........", ".b..a...", "........"}, 3, 2},
        {"rect horizontal reversed", true, 5, 2, 3, 2, 0, {"........", "..-.-...", "........"}, 4, 2},
        {"rect vertical reversed", true, 3, 4, 3, 2, 1, {"........", "..I.....", "........", "..I.....", "........"}, 4, 2},
    };
    for (const auto& c : cases) {
        // Each case needs a blank screen with the startup colours, since the '.' cells are checked
        // for both.
        console_reset();
        // Yellow 14 on background 1 gives the attribute 1 * 16 + 14 = 0x1E that the checks below
        // look for.
        textcolor(14);
        textbackground(1);
        if (c.is_rect)
            rect(c.x1, c.y1, c.x2, c.y2, c.mode);
        else
            back(c.x1, c.y1, c.x2, c.y2, c.mode);
        expect_picture(c.picture, c.what);
        for (size_t r = 0; r < c.picture.size(); r++)
            for (size_t col = 0; col < c.picture[r].size(); col++) {
                // A '.' cell must still have its startup colour, which also catches a blank
                // written where nothing should be written; the character check alone would let
                // that pass.
                const uint8_t want = c.picture[r][col] == '.' ? STARTUP_ATTR : 0x1E;
                EXPECT_EQ(video[r][col].attr, want) << c.what << ": the caller's colours, cell " << col + 1 << "," << r + 1;
            }
        // The reversed blocks have 0 here because they draw nothing, so there is no last character
        // to place the cursor after.
        if (c.end_x != 0) {
            EXPECT_EQ(cur_x, c.end_x) << c.what << ": cursor after the last character";
            EXPECT_EQ(cur_y, c.end_y) << c.what;
        }
        EXPECT_EQ(text_attr, 0x1E) << c.what << ": colours untouched";
    }
}

// A cell that gotoxy refuses takes its character at the cursor, i.e. right
// after the previous write, so these pictures show the order of the writes.
struct order_case {
    const char* what;
    bool is_rect;
    int wl, wt, wr, wb;                        // window
    int x1, y1, x2, y2;
    std::vector<std::string> picture;          // absolute rows 1.., columns 1..
};

// Pins the order of the writes, which a finished frame drawn fully inside the window hardly shows.
// Changing the loops in back or rect can leave the cell test's characters right and still fail
// here.
TEST_F(Txtfunc, WriteOrderSeenThroughRefusedCells)
{
    // The last case, traced: top-left lands at (1,1), bottom-left goes to (2,2), the refused
    // top-right to (3,2), bottom-right to (4,2), and the refused top edge cell to (5,2). The
    // bottom edge then overwrites (3,2), which is why no 'b' is left in the picture, and the sides
    // follow at (2,1) and (4,1).
    const order_case cases[] = {
        // Column by column: after (6,1) and (6,2) the cursor wraps, so the two
        // cells of column 7 land on row 3.
        {"back column by column", false, 1, 1, 6, 10, 5, 1, 7, 2, {"....11", "....11", "11...."}},
        // Top-left and bottom-left corners are refused and land at (1,1), (2,1);
        // the left edge's refused cell lands after the bottom edge's last cell,
        // on the bottom-right corner.
        {"rect left column refused", true, 1, 1, 12, 10, 0, 2, 4, 4, {"ac......", "---b....", "...|....", "---|...."}},
        // The top row is refused: top-left at the window's first cell, top-right
        // after the bottom-left corner, and the top edge's cell after the
        // bottom-right corner.
        {"rect top row refused", true, 1, 1, 12, 10, 2, 0, 4, 2, {"a|.|....", ".c-d-..."}},
    };
    for (const auto& c : cases) {
        console_reset();
        // The cursor has to start at the window's first cell, because a refused first write lands
        // wherever it stands.
        window(c.wl, c.wt, c.wr, c.wb);
        if (c.is_rect)
            rect(c.x1, c.y1, c.x2, c.y2, 0);
        else
            back(c.x1, c.y1, c.x2, c.y2, 0);
        expect_picture(c.picture, c.what);
    }
}

// The box's last corner is at column 79 of the bottom row, so the cursor stops at column 80 of the
// 80-column window. One more column would make it wrap on the last row and scroll the screen.
TEST_F(Txtfunc, LegendBoxNeverScrolls)
{
    // Every row marked, so that a scroll would show.
    for (int y = 1; y <= SCREEN_ROWS; y++)
        for (int x = 1; x <= SCREEN_COLS; x++) video[y - 1][x - 1] = cell{static_cast<uint8_t>('A' + y), 0x42};
    window(1, 1, 80, 25);
    textcolor(15);
    textbackground(3);
    rect(2, 23, 79, 25, 1);
    // Row y was filled with 'A' + y, so row 1 holds 'B'; after a scroll by one line it would hold
    // 'C'.
    for (int y = 1; y <= 22; y++)
        for (int x = 1; x <= SCREEN_COLS; x++) ASSERT_EQ(ch_at(x, y), 'A' + y) << x << "," << y;
    for (int y = 23; y <= 25; y++) {
        EXPECT_EQ(ch_at(1, y), 'A' + y);
        EXPECT_EQ(ch_at(80, y), 'A' + y);
        EXPECT_EQ(attr_at(80, y), 0x42);
    }
    EXPECT_EQ(ch_at(2, 23), 0xC9);
    EXPECT_EQ(ch_at(79, 23), 0xBB);
    EXPECT_EQ(ch_at(2, 25), 0xC8);
    EXPECT_EQ(ch_at(79, 25), 0xBC);
    EXPECT_EQ(ch_at(2, 24), 0xBA);
    EXPECT_EQ(ch_at(79, 24), 0xBA);
    for (int x = 3; x <= 78; x++) {
        EXPECT_EQ(ch_at(x, 23), 0xCD);
        EXPECT_EQ(ch_at(x, 25), 0xCD);
        EXPECT_EQ(ch_at(x, 24), 'A' + 24) << "the box's inside is not written";
    }
}

// --- face ------------------------------------------------------------------

// Corners top-left, top-right, bottom-left, bottom-right, then the
// horizontal and the vertical line.
const uint8_t SINGLE_FRAME[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
const uint8_t DOUBLE_FRAME[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// What a frame from (x1, y1) to (x2, y2) shows at (x, y): a blank inside.
uint8_t frame_glyph(int x, int y, int x1, int y1, int x2, int y2, const uint8_t g[6])
{
    // The corner index is 0 for the top or 2 for the bottom, plus 1 on the right: the bottom-right
    // corner takes g[3]. Corners must be tested before edges, as a corner lies on both an edge row
    // and an edge column.
    const bool edge_row = y == y1 || y == y2, edge_col = x == x1 || x == x2;
    if (edge_row && edge_col) return g[(y == y1 ? 0 : 2) + (x == x1 ? 0 : 1)];
    if (edge_row) return g[4];
    if (edge_col) return g[5];
    return ' ';
}

// The finished frame as the screen table describes it, titles not yet in.
void expected_frame(cell want[SCREEN_ROWS][SCREEN_COLS])
{
    // An attribute has the background in bits 4 to 6 and the foreground in the low four bits. The
    // mask keeps a colour above 7 out of the top bit: color2 = 14 becomes 6, giving 0x6F.
    const uint8_t on1 = static_cast<uint8_t>((color1 & 7) << 4 | 15);
    const uint8_t on2 = static_cast<uint8_t>((color2 & 7) << 4 | 15);
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) {
            // Each cell starts as a blank, white on color1, and the later rules override the
            // earlier ones: shade down to row 21, the title box over the shade, the dark row 22,
            // then the legend box. Columns 1 and 80 beside the legend box match none of them and
            // stay blank.
            cell c{' ', on1};
            if (y <= 21) c.ch = 0xB0;
            if (y >= 3 && y <= 6 && x >= 10 && x <= 70) {
                c.attr = on2;
                c.ch = frame_glyph(x, y, 10, 3, 70, 6, SINGLE_FRAME);
            }
            if (y == 22) c = cell{0xB2, static_cast<uint8_t>((color1 & 7) << 4 | 14)};
            if (y >= 23 && x >= 2 && x <= 79) c.ch = frame_glyph(x, y, 2, 23, 79, 25, DOUBLE_FRAME);
            want[y - 1][x - 1] = c;
        }
    const char* legend = "Enter=Continue    Esc=Cancel";
    for (int i = 0; legend[i]; i++) {
        const int x = 5 + i;
        // The legend starts at column 5, so "Enter" covers columns 5 to 9, and "Esc", 18
        // characters further on, covers 23 to 25. These key names are red, the rest white.
        const bool red = x <= 9 || (x >= 23 && x <= 25);
        want[23][x - 1] = cell{static_cast<uint8_t>(legend[i]), static_cast<uint8_t>((color1 & 7) << 4 | (red ? 12 : 15))};
    }
}

// Has to run after expected_frame, since a long title replaces border and shade cells. The caller
// sees to it that the title ends within the 80 columns.
void put_title(cell want[SCREEN_ROWS][SCREEN_COLS], int row, int first_col, const char* title)
{
    const uint8_t on2 = static_cast<uint8_t>((color2 & 7) << 4 | 15);
    for (int i = 0; title[i]; i++) want[row - 1][first_col + i - 1] = cell{static_cast<uint8_t>(title[i]), on2};
}

// Compares characters and colours over the whole screen and gives up after 10 wrong cells, so that
// a shifted screen does not bury the log under 2000 messages.
void expect_screen(const cell want[SCREEN_ROWS][SCREEN_COLS], const std::string& what)
{
    int bad = 0;
    for (int y = 1; y <= 25 && bad < 10; y++)
        for (int x = 1; x <= 80 && bad < 10; x++) {
            const cell a = video[y - 1][x - 1], b = want[y - 1][x - 1];
            if (a.ch != b.ch || a.attr != b.attr) {
                bad++;
                ADD_FAILURE() << what << ": cell " << x << "," << y << " is " << int(a.ch) << "/" << std::hex
                              << int(a.attr) << std::dec << ", want " << int(b.ch) << "/" << std::hex << int(b.attr);
            }
        }
}

struct title_case {
    int n;
    int first, last;                           // columns the title covers
    const char* golden;
};

// Checks each title length twice: against a stored screen and against one computed here from the
// layout. The second check names the differing cells and does not depend on the stored file.
TEST_F(Txtfunc, FaceWithTitles)
{
    // The first column is 41 - (n + 1) / 2 in whole numbers: 58 gives 41 - 29 = 12, 61 gives 41 -
    // 31 = 10. The box's inside is columns 11 to 69, 59 wide, so the lengths 58 to 61 step from a
    // title with room to spare to one that covers both borders.
    const title_case cases[] = {
        {0, 0, 0, "face_empty"},       {1, 40, 40, "face_title_1"},   {58, 12, 69, "face_title_58"},
        {59, 11, 69, "face_title_59"}, {60, 11, 70, "face_title_60"}, {61, 10, 70, "face_title_61"},
        {79, 1, 79, "face_title_79"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        console_reset();
        title_of(title0, c.n, 'a');
        title_of(title1, c.n, 'A');
        face();
        expect_golden(c.golden);

        cell want[SCREEN_ROWS][SCREEN_COLS];
        expected_frame(want);
        if (c.n > 0) {
            put_title(want, 4, c.first, title0);
            put_title(want, 5, c.first, title1);
        }
        expect_screen(want, c.golden);
        if (c.n > 0) {
            EXPECT_EQ(ch_at(c.first, 4), 'a');
            EXPECT_EQ(ch_at(c.last, 5), title1[c.n - 1]);
            EXPECT_EQ(cur_x, c.last + 1) << "cursor right after title1";
        } else {
            // An empty title still positions the cursor: 41 - (0 + 1) / 2 = 41.
            EXPECT_EQ(cur_x, 41);
        }
        EXPECT_EQ(cur_y, 5);
    }
}

// The titles get different lengths so that each row is seen to be centred by itself: the right
// border is covered in both rows, the left one just in row 5.
TEST_F(Txtfunc, LongTitlesCoverTheBorders)
{
    title_of(title0, 60, 'a');
    title_of(title1, 61, 'A');
    face();
    EXPECT_EQ(ch_at(70, 4), title0[59]) << "60 characters replace the right border";
    EXPECT_EQ(ch_at(10, 4), 0xB3) << "but not the left one";
    EXPECT_EQ(ch_at(10, 5), 'A') << "61 characters start on the left border";
    EXPECT_EQ(ch_at(70, 5), title1[60]) << "and end on the right border";
    EXPECT_EQ(ch_at(71, 5), 0xB0);
    EXPECT_EQ(ch_at(9, 5), 0xB0);

    // 79 characters start at column 1 and end at 79, running over the shade on both sides of the
    // box.
    title_of(title0, 79, 'a');
    title_of(title1, 0, 'A');
    face();
    for (int x = 1; x <= 79; x++) {
        EXPECT_EQ(ch_at(x, 4), title0[x - 1]) << x;
        EXPECT_EQ(attr_at(x, 4), 0x1F) << "written white on color2, shade cells too: " << x;
    }
    EXPECT_EQ(ch_at(80, 4), 0xB0) << "never column 80";
    EXPECT_EQ(attr_at(80, 4), 0x3F);
    // The second face() has to redraw the borders that the 61-character title covered before.
    EXPECT_EQ(ch_at(10, 5), 0xB3);
    EXPECT_EQ(ch_at(70, 5), 0xB3);
}

TEST_F(Txtfunc, FaceLegendRowAndSides)
{
    face();
    const char* legend = "Enter=Continue    Esc=Cancel";
    for (int i = 0; legend[i]; i++) {
        const int x = 5 + i;
        EXPECT_EQ(ch_at(x, 24), static_cast<uint8_t>(legend[i])) << x;
        const bool red = (x >= 5 && x <= 9) || (x >= 23 && x <= 25);
        EXPECT_EQ(attr_at(x, 24), red ? 0x3C : 0x3F) << x;
    }
    // Columns 3 and 4 lie before the legend, 33 directly after its last letter, and 78 is the last
    // column inside the box.
    for (int x : {3, 4, 33, 50, 78}) {
        EXPECT_EQ(ch_at(x, 24), ' ') << x;
        EXPECT_EQ(attr_at(x, 24), 0x3F) << x;
    }
    for (int y = 23; y <= 25; y++)
        for (int x : {1, 80}) {
            EXPECT_EQ(ch_at(x, y), ' ') << x << "," << y;
            EXPECT_EQ(attr_at(x, y), 0x3F) << "white on color1 at " << x << "," << y;
        }
}

TEST_F(Txtfunc, FaceLeavesConsoleState)
{
    // A small window and other colours beforehand show that face() sets its own and does not draw
    // with what the caller left.
    window(20, 10, 30, 12);
    textcolor(4);
    textbackground(2);
    face();
    EXPECT_EQ(text_attr, 0x1F) << "white on color2 stays current";
    EXPECT_EQ(win_left, 1);
    EXPECT_EQ(win_top, 1);
    EXPECT_EQ(win_right, 80);
    EXPECT_EQ(win_bottom, 25);
    EXPECT_EQ(cur_x, 41);
    EXPECT_EQ(cur_y, 5);
    EXPECT_TRUE(display_enabled);
}

// Drawing over an old screen must replace every cell, with its colour; a cell that face() skipped
// would keep the red background or the left-over text.
TEST_F(Txtfunc, FaceTwiceGivesTheSameScreen)
{
    face();
    const std::string once = screen_dump();
    // Leave a mess behind, as getmenu does.
    window(5, 5, 60, 20);
    textbackground(4);
    clrscr();
    cprintf("left over");
    face();
    EXPECT_EQ(screen_dump(), once);
    expect_golden("face_empty");
}

TEST_F(Txtfunc, FaceColoursFollowTheGlobals)
{
    color1 = 5;
    color2 = 14;                               // shows as 6, brown
    title_of(title0, 3, 'x');
    face();
    cell want[SCREEN_ROWS][SCREEN_COLS];
    expected_frame(want);
    // Three characters start at 41 - 2 = 39, so column 40, checked below, is the middle one.
    put_title(want, 4, 39, title0);
    expect_screen(want, "colours 5 and 14");
    EXPECT_EQ(attr_at(40, 4), 0x6F);
}

// --- video controls and the single update ---------------------------------

TEST_F(Txtfunc, VideoControls)
{
    // Hiding the cursor first makes sure that cursor_on is what brings the underline back, and not
    // the state the test began with.
    cursor_off();
    EXPECT_TRUE(cursor_mode == cursor_shape::hidden);
    cursor_on();
    EXPECT_TRUE(cursor_mode == cursor_shape::underline) << "underline";
    cursor_off();
    EXPECT_TRUE(cursor_mode == cursor_shape::hidden);
    display_off();
    EXPECT_FALSE(display_enabled);
    display_on();
    EXPECT_TRUE(display_enabled);
}

// Changes made while the display is off are held back, not lost: the first present() sends and
// counts nothing, and the one after display_on() carries the text.
TEST_F(Txtfunc, BlankedDisplaySendsNothing)
{
    display_off();
    headless_out.clear();
    const int before = present_count;
    cprintf("hello");
    present();
    EXPECT_EQ(present_count, before);
    EXPECT_TRUE(headless_out.empty());
    display_on();
    present();
    EXPECT_EQ(present_count, before + 1) << "the display back on, the next update sends the screen";
    EXPECT_NE(headless_out.find("hello"), std::string::npos);
}

TEST_F(Txtfunc, FaceReachesTheTerminalInOneUpdate)
{
    // Without this, changes still pending from the setup would be sent together with the frame and
    // blur what the counts below show.
    present();                                  // the terminal shows the blank screen
    title_of(title1, 5, 'a');
    headless_out.clear();
    const int before = present_count;
    face();
    EXPECT_EQ(present_count, before) << "drawing sends nothing by itself";
    present();                                  // the program's next wait
    EXPECT_EQ(present_count, before + 1);
    // The one update carries the finished frame: legend, title, shades, frames.
    for (const char* piece : {"Enter", "=Cancel", "abcde", "\u2591", "\u2593", "\u2554", "\u255D", "\u250C", "\u2518"})
        EXPECT_NE(headless_out.find(piece), std::string::npos) << piece;
    // Nothing is left to send afterwards.
    headless_out.clear();
    // With the screen unchanged since the last update, present() sends no bytes and does not raise
    // the count.
    present();
    EXPECT_EQ(present_count, before + 1);
    EXPECT_TRUE(headless_out.empty());
}

}  // namespace
