// The scan-out, checked by playing its bytes into libvterm and comparing the
// terminal's screen cell by cell (glyph and colour) with the video buffer in
// every mode the terminal may get, and by counting the bytes it sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "menu_picture.h"
#include "platform/host/scanout.h"
#include "platform/host/screen.h"
#include "platform/pc/console.h"
#include "vterm_screen.h"

using namespace pc;

namespace {

const int ansi_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI order

// The VGA's 16 colours: levels 00, 55, AA and FF; brown is AA,55,00.
rgb vga(int c)
{
    const int hi = (c & 8) ? 0x55 : 0;
    rgb v{(c & 4) ? 0xAA + hi : hi, (c & 2) ? 0xAA + hi : hi, (c & 1) ? 0xAA + hi : hi};
    if (c == 6) v.g = 0x55;
    return v;
}

// The colour cube of xterm's 256-colour palette, indexes 16-231.
rgb xterm256(int i)
{
    static const int level[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
    i -= 16;
    return rgb{level[i / 36], level[i / 6 % 6], level[i % 6]};
}

TEST(Scanout, The256ColourIndexesAreTheNearestToTheVga)
{
    for (int c = 0; c < 16; c++) {
        // The nearest colour of the cube is the one nearest in each channel.
        int best = -1;
        long best_d = 0;
        for (int i = 16; i < 232; i++) {
            const rgb p = xterm256(i), v = vga(c);
            const long d = (p.r - v.r) * (p.r - v.r) + (p.g - v.g) * (p.g - v.g) + (p.b - v.b) * (p.b - v.b);
            if (best < 0 || d < best_d) best = i, best_d = d;
        }
        EXPECT_EQ(pc_xterm256[c], best) << "colour " << c;
    }
    EXPECT_EQ(pc_xterm256[1], 19);   // blue
    EXPECT_EQ(pc_xterm256[6], 130);  // brown
    EXPECT_EQ(pc_xterm256[7], 145);  // light grey
}

// What a DEC special graphics terminal shows for the PC's frames and shades:
// double lines as single ones, every shade as the checkerboard.
uint32_t dec_picture(uint8_t ch)
{
    static const struct { uint32_t cp; std::vector<uint8_t> bytes; } lines[] = {
        {0x250C, {0xDA, 0xC9, 0xD5, 0xD6}}, {0x2510, {0xBF, 0xBB, 0xB7, 0xB8}}, {0x2514, {0xC0, 0xC8, 0xD3, 0xD4}},
        {0x2518, {0xD9, 0xBC, 0xBD, 0xBE}}, {0x2502, {0xB3, 0xBA}}, {0x2500, {0xC4, 0xCD}},
        {0x251C, {0xC3, 0xCC, 0xC6, 0xC7}}, {0x2524, {0xB4, 0xB9, 0xB5, 0xB6}}, {0x252C, {0xC2, 0xCB, 0xD1, 0xD2}},
        {0x2534, {0xC1, 0xCA, 0xCF, 0xD0}}, {0x253C, {0xC5, 0xCE, 0xD7, 0xD8}}, {0x2592, {0xB0, 0xB1, 0xB2}},
    };
    for (const auto& l : lines)
        for (uint8_t b : l.bytes)
            if (b == ch) return l.cp;
    return static_cast<uint8_t>(cp437_ascii[ch]);
}

bool is_blank(uint32_t cp) { return cp == ' ' || cp == 0xA0; }

// Where the 80x25 screen lands on the terminal: centred when larger, the
// left columns when narrower, cut from the top when shorter.
struct offset { int dx, dy; };
offset place(const term_caps& caps)
{
    return offset{caps.cols > 80 ? (caps.cols - 80) / 2 : 0, caps.rows > 25 ? (caps.rows - 25) / 2 : caps.rows - 25};
}

bool bold_bright(const term_caps& caps) { return caps.colors == colour_mode::ansi8 || (caps.colors == colour_mode::ansi16 && caps.linux_console); }

std::unique_ptr<vt_screen> terminal_for(const term_caps& caps)
{
    return std::make_unique<vt_screen>(caps.cols, caps.rows, caps.utf8, bold_bright(caps));
}

// The terminal cell shows the PC cell as the mode draws it.
void expect_cell(const vt_screen& t, int tx, int ty, cell pc, const term_caps& caps, const std::string& where)
{
    const vt_cell got = t.at(tx, ty);
    const uint32_t want_cp = caps.utf8 ? cp437_unicode[pc.ch] : dec_picture(pc.ch);
    const int fg = pc.attr & 15, bg = (pc.attr >> 4) & 7;
    const bool blank = is_blank(want_cp);
    if (caps.colors == colour_mode::none) {
        ASSERT_TRUE(got.default_fg && got.default_bg) << where;
        ASSERT_EQ(got.reverse, (bg & 4) != 0) << where << ": reverse video for backgrounds 4-7";
        ASSERT_FALSE(got.bold || got.blink) << where;
    } else if (caps.colors == colour_mode::cube256) {
        ASSERT_EQ(got.bg_index, pc_xterm256[bg]) << where;
        ASSERT_EQ(got.bg, t.palette(pc_xterm256[bg])) << where;
        if (!blank) {
            ASSERT_EQ(got.fg_index, pc_xterm256[fg]) << where;
            ASSERT_EQ(got.fg, t.palette(pc_xterm256[fg])) << where;
        }
        ASSERT_FALSE(got.reverse) << where;
    } else {
        ASSERT_EQ(got.bg, t.palette(ansi_of[bg])) << where;
        if (!blank) {
            ASSERT_EQ(got.fg, t.palette(ansi_of[fg & 7] + (fg & 8))) << where;
            ASSERT_EQ(got.bold, bold_bright(caps) && (fg & 8)) << where;
        }
        ASSERT_FALSE(got.reverse) << where;
    }
    if (blank) {
        ASSERT_TRUE(is_blank(got.cp)) << where;
        return;
    }
    ASSERT_EQ(got.cp, want_cp) << where << " glyph of " << int(pc.ch);
    if (caps.colors != colour_mode::none) {
        ASSERT_EQ(got.blink, (pc.attr & 0x80) != 0) << where;
    }
}

// libvterm knows every sequence sent but the Linux console's own cursor size.
void expect_understood(const vt_screen& t, const term_caps& caps)
{
    std::string unknown = t.unknown();
    if (caps.linux_console)
        for (size_t i; (i = unknown.find("csi ?c;")) != std::string::npos;) unknown.erase(i, 7);
    EXPECT_EQ(unknown, "");
}

// Every screen cell the terminal has room for looks as the PC would show it.
void expect_shows(const vt_screen& t, const cell pic[SCREEN_ROWS][SCREEN_COLS], const term_caps& caps)
{
    const offset o = place(caps);
    expect_understood(t, caps);
    for (int r = 1; r <= SCREEN_ROWS; r++)
        for (int c = 1; c <= SCREEN_COLS; c++) {
            const int tx = c + o.dx, ty = r + o.dy;
            if (tx > t.cols() || ty < 1 || ty > t.rows()) continue;
            expect_cell(t, tx, ty, pic[r - 1][c - 1], caps, "cell " + std::to_string(c) + "," + std::to_string(r));
            if (::testing::Test::HasFatalFailure()) return;
        }
}

cell pic[SCREEN_ROWS][SCREEN_COLS];

void fill(uint8_t ch, uint8_t attr)
{
    for (auto& row : pic)
        for (cell& c : row) c = cell{ch, attr};
}

// A screen that uses every code and every attribute.
void fill_all_codes()
{
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            int i = r * SCREEN_COLS + c;
            pic[r][c] = cell{static_cast<uint8_t>(i), static_cast<uint8_t>((i / 7) * 37)};
        }
}

void fill_menu_like() { menu_picture(pic); }

const term_caps caps16 = {true, colour_mode::ansi16, false, 80, 25};

struct frame_case { const char* name; term_caps caps; };

const frame_case frames[] = {
    {"80x25 utf-8 256 colours", {true, colour_mode::cube256, false, 80, 25}},
    {"80x25 utf-8 16 colours", {true, colour_mode::ansi16, false, 80, 25}},
    {"80x25 utf-8 8 colours: bright as bold", {true, colour_mode::ansi8, false, 80, 25}},
    {"linux console", {true, colour_mode::ansi16, true, 80, 25}},
    {"NO_COLOR", {true, colour_mode::none, false, 80, 25}},
    {"DEC graphics 16 colours", {false, colour_mode::ansi16, false, 80, 25}},
    {"DEC graphics 256 colours", {false, colour_mode::cube256, false, 80, 25}},
    {"DEC graphics NO_COLOR 80x24", {false, colour_mode::none, false, 80, 24}},
    {"80x24 shows rows 2-25", {true, colour_mode::cube256, false, 80, 24}},
    {"60x20 shows rows 6-25, columns 1-60", {true, colour_mode::cube256, false, 60, 20}},
    {"100x30 centred", {true, colour_mode::cube256, false, 100, 30}},
    {"81x26", {true, colour_mode::ansi16, false, 81, 26}},
    {"utf-8 256 colours, REP", {true, colour_mode::cube256, false, 80, 25, false, true}},
    {"DEC graphics 16 colours, REP", {false, colour_mode::ansi16, false, 80, 25, false, true}},
    {"NO_COLOR, REP", {true, colour_mode::none, false, 80, 25, false, true}},
    {"100x30 centred, REP", {true, colour_mode::cube256, false, 100, 30, false, true}},
};

// The bytes of a first frame: the terminal's contents unknown, pic sent whole.
std::string first_frame(scan_state* st, int cur_x, int cur_y, cursor_shape cursor, const term_caps& caps)
{
    scan_state_reset(st);
    std::string out;
    scanout(st, pic, cur_x, cur_y, cursor, caps, out);
    return out;
}

// A terminal of the mode that has been sent pic's first frame, and the
// scan-out's state after it.
struct shown { scan_state st; std::unique_ptr<vt_screen> t; };

shown show_first_frame(int cur_x, int cur_y, cursor_shape cursor, const term_caps& caps)
{
    shown s;
    s.t = terminal_for(caps);
    s.t->feed(first_frame(&s.st, cur_x, cur_y, cursor, caps));
    return s;
}

TEST(Scanout, FullFrameShowsEveryCell)
{
    for (auto filler : {fill_all_codes, fill_menu_like}) {
        for (const frame_case& f : frames) {
            SCOPED_TRACE(f.name);
            filler();
            expect_shows(*show_first_frame(1, 1, cursor_shape::underline, f.caps).t, pic, f.caps);
        }
    }
}

TEST(Scanout, ChangesAfterwardsShowToo)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        fill_menu_like();
        auto [st, t] = show_first_frame(1, 1, cursor_shape::underline, f.caps);
        std::string out;
        // Scattered changes of glyph, colour and blink, the corners included.
        unsigned seed = 7;
        for (int round = 0; round < 20; round++) {
            for (int k = 0; k < 40; k++) {
                seed = seed * 1103515245u + 12345u;
                int r = static_cast<int>((seed >> 8) % SCREEN_ROWS), c = static_cast<int>((seed >> 16) % SCREEN_COLS);
                pic[r][c] = cell{static_cast<uint8_t>(seed >> 3), static_cast<uint8_t>(seed >> 11)};
            }
            pic[0][0].attr ^= 0x11;
            pic[24][79].ch ^= 1;
            out.clear();
            scanout(&st, pic, 1 + round, 1 + round, cursor_shape::underline, f.caps, out);
            t->feed(out);
            expect_shows(*t, pic, f.caps);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Scanout, NothingSentWhenNothingChanged)
{
    fill(' ', 0x17);
    scan_state st;
    std::string out = first_frame(&st, 5, 5, cursor_shape::underline, caps16);
    out.clear();
    scanout(&st, pic, 5, 5, cursor_shape::underline, caps16, out);
    EXPECT_EQ(out, "");
    // A blank whose foreground or blink changes looks the same.
    pic[0][1] = cell{' ', 0x1F};
    pic[0][2] = cell{0xFF, 0x9A};
    scanout(&st, pic, 5, 5, cursor_shape::underline, caps16, out);
    EXPECT_EQ(out, "");
    pic[0][1] = cell{' ', 0x27};
    scanout(&st, pic, 5, 5, cursor_shape::underline, caps16, out);
    EXPECT_EQ(out, "\x1b[1;2H\x1b[42m \x1b[5;5H");
    // Without colours, only what changes plain to reverse shows.
    const term_caps mono = {true, colour_mode::none, false, 80, 25};
    fill('x', 0x17);
    out = first_frame(&st, 5, 5, cursor_shape::underline, mono);
    out.clear();
    pic[3][3].attr = 0x2E;                     // green background: still plain
    scanout(&st, pic, 5, 5, cursor_shape::underline, mono, out);
    EXPECT_EQ(out, "");
    pic[3][3].attr = 0x61;                     // the bar's brown: reverse
    scanout(&st, pic, 5, 5, cursor_shape::underline, mono, out);
    EXPECT_EQ(out, "\x1b[4;4H\x1b[7mx\x1b[B");
}

TEST(Scanout, OneCellChangeIsSmall)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        fill_menu_like();
        scan_state st;
        std::string out = first_frame(&st, 40, 12, cursor_shape::underline, f.caps);
        for (int r = 6; r < SCREEN_ROWS; r += 6)
            for (int c = 0; c < SCREEN_COLS; c += 13) {
                pic[r][c] = cell{0xDB, 0x4E};
                out.clear();
                scanout(&st, pic, 40, 12, cursor_shape::underline, f.caps, out);
                // Both colours change: 38;5;n and 48;5;n cost up to 10 bytes more.
                EXPECT_LT(out.size(), f.caps.colors == colour_mode::cube256 ? 42u : 32u) << "cell " << c + 1 << "," << r + 1;
            }
    }
}

// A terminal that repeats gets runs of a glyph as one glyph and one REP; one
// not known to repeat never gets REP. libvterm executes REP, so the pictures
// of both are checked cell by cell in FullFrameShowsEveryCell.
TEST(Scanout, RunsRepeatOnlyWhereTheTerminalRepeats)
{
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "utf-8" : "DEC graphics");
        term_caps plain = {utf8, colour_mode::cube256, false, 80, 25};
        term_caps rep = plain;
        rep.rep = true;
        fill_menu_like();
        scan_state st;
        const std::string without = first_frame(&st, 1, 1, cursor_shape::underline, plain);
        const std::string with = first_frame(&st, 1, 1, cursor_shape::underline, rep);
        EXPECT_EQ(repeats_in(without), 0);
        EXPECT_GT(repeats_in(with), 20);
        EXPECT_LT(with.size() * 2, without.size()) << with.size() << " bytes against " << without.size();
        // A change inside a run repeats only what changed.
        std::string out;
        for (int c = 10; c < 30; c++) pic[1][c] = cell{'=', 0x1E};
        scanout(&st, pic, 1, 1, cursor_shape::underline, rep, out);
        EXPECT_EQ(repeats_in(out), 1) << out;
        EXPECT_LT(out.size(), 40u) << out;
        auto t = terminal_for(rep);
        t->feed(with + out);
        expect_shows(*t, pic, rep);
    }
    // A REP is shorter than the glyphs it stands for, or it is not sent.
    fill('x', 0x17);
    pic[0][0] = pic[0][1] = pic[0][2] = pic[0][3] = cell{'y', 0x17};
    scan_state st;
    term_caps rep = caps16;
    rep.rep = true;
    const std::string out = first_frame(&st, 1, 1, cursor_shape::underline, rep);
    EXPECT_EQ(out.substr(0, 23), "\x1b[H\x1b[0;37;44myyyyx\x1b[75b") << out;
}

TEST(Scanout, FullFrameIsWellUnder16K)
{
    for (const frame_case& f : frames) {
        fill_menu_like();
        scan_state st;
        std::string out = first_frame(&st, 1, 1, cursor_shape::underline, f.caps);
        EXPECT_LT(out.size(), 8000u) << f.name;
    }
}

TEST(Scanout, ColoursInEachMode)
{
    const term_caps c256 = {true, colour_mode::cube256, false, 80, 25}, c8 = {true, colour_mode::ansi8, false, 80, 25};
    const term_caps linux16 = {true, colour_mode::ansi16, true, 80, 25}, mono = {true, colour_mode::none, false, 80, 25};
    struct { uint8_t attr; term_caps caps; const char* sgr; } cases[] = {
        {0x01, caps16, "\x1b[0;34;40m"},           // blue
        {0x04, caps16, "\x1b[0;31;40m"},           // red
        {0x06, caps16, "\x1b[0;33;40m"},           // brown: ANSI yellow
        {0x03, caps16, "\x1b[0;36;40m"},           // cyan
        {0x0E, caps16, "\x1b[0;93;40m"},           // yellow: bright brown
        {0x0F, caps16, "\x1b[0;97;40m"},
        {0x08, caps16, "\x1b[0;90;40m"},
        {0x1F, caps16, "\x1b[0;97;44m"},
        {0x60, caps16, "\x1b[0;30;43m"},
        {0x4A, caps16, "\x1b[0;92;41m"},
        {0x87, caps16, "\x1b[0;37;40;5m"},         // blink bit
        {0x0E, c8, "\x1b[0;1;33;40m"},
        {0x0E, linux16, "\x1b[0;1;33;40m"},
        {0x61, c256, "\x1b[0;38;5;19;48;5;130m"},  // the highlight bar: blue on brown
        {0x3F, c256, "\x1b[0;38;5;231;48;5;37m"},
        {0x87, c256, "\x1b[0;38;5;145;48;5;16;5m"},
        {0x61, mono, "\x1b[0;7m"},
        {0x3F, mono, "\x1b[0m"},
        {0xF1, mono, "\x1b[0;7m"},
    };
    for (const auto& c : cases) {
        fill('A', c.attr);
        scan_state st;
        std::string out = first_frame(&st, 1, 1, cursor_shape::hidden, c.caps);
        EXPECT_EQ(out.substr(0, out.find('A')), std::string("\x1b[H") + c.sgr) << "attr " << int(c.attr);
    }
}

TEST(Scanout, ColourChangesAreSentOnce)
{
    fill(' ', 0x07);
    for (int c = 0; c < 40; c++) pic[3][c] = cell{'x', 0x1E};
    scan_state st;
    std::string out = first_frame(&st, 1, 1, cursor_shape::hidden, caps16);
    size_t sgrs = 0;
    for (size_t i = out.find("m"); i != std::string::npos; i = out.find("m", i + 1)) sgrs++;
    EXPECT_EQ(sgrs, 3u);  // grey, then yellow on blue, then grey again
}

size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) n++;
    return n;
}

// The bytes sent while the DEC set is selected as G0: every one must be one
// of its line-drawing or shade bytes (or belong to an escape sequence).
std::string bytes_in_dec_set(const std::string& out)
{
    std::string in_dec;
    bool dec = false;
    for (size_t i = 0; i < out.size(); i++) {
        if (out.compare(i, 3, "\x1b(0") == 0 || out.compare(i, 3, "\x1b(B") == 0) {
            dec = out[i + 2] == '0';
            i += 2;
        } else if (out[i] == '\x1b') {
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E && out[i] != '[')) i++;  // to the final byte
        } else if (dec && static_cast<uint8_t>(out[i]) >= 0x20) {  // cursor moves (CR LF) are no glyphs
            in_dec += out[i];
        }
    }
    return in_dec;
}

TEST(Scanout, DecGraphicsCarryOnlyLineAndShadeBytes)
{
    const term_caps dec = {false, colour_mode::ansi16, false, 80, 25};
    std::string dec_bytes;
    for (int ch = 0; ch < 256; ch++)
        if (cp437_dec[ch]) dec_bytes += cp437_dec[ch];
    for (auto filler : {fill_all_codes, fill_menu_like}) {
        filler();
        scan_state st;
        std::string out = first_frame(&st, 1, 1, cursor_shape::hidden, dec);
        // Changes of every kind afterwards, each sent in its cheapest way.
        unsigned seed = 11;
        for (int round = 0; round < 10; round++) {
            for (int k = 0; k < 60; k++) {
                seed = seed * 1103515245u + 12345u;
                pic[(seed >> 8) % SCREEN_ROWS][(seed >> 16) % SCREEN_COLS] = cell{static_cast<uint8_t>(seed >> 3), 0x1F};
            }
            scanout(&st, pic, 1, 1, cursor_shape::hidden, dec, out);
        }
        const std::string sent = bytes_in_dec_set(out);
        ASSERT_FALSE(sent.empty());
        for (char b : sent) ASSERT_NE(dec_bytes.find(b), std::string::npos) << "byte " << int(b) << " in the DEC set";
    }
}

TEST(Scanout, DecGraphicsSwitchOnlyWhereNeededAndEndInAscii)
{
    const term_caps dec = {false, colour_mode::ansi16, false, 80, 25};
    fill_menu_like();
    scan_state st;
    std::string out = first_frame(&st, 1, 1, cursor_shape::hidden, dec);
    // One switch into the set for each run of frame and shade cells: every
    // other cell (blanks, letters, digits) goes in ASCII.
    size_t runs = 0;
    for (int r = 0; r < SCREEN_ROWS; r++)
        for (int c = 0; c < SCREEN_COLS; c++) {
            const bool line = cp437_dec[pic[r][c].ch] != 0;
            const bool line_before = r + c > 0 && cp437_dec[(c > 0 ? pic[r][c - 1] : pic[r - 1][SCREEN_COLS - 1]).ch] != 0;
            if (line && !line_before) runs++;
        }
    EXPECT_EQ(count(out, "\x1b(0"), runs);
    EXPECT_EQ(out.substr(out.size() - 3 - 6), std::string("\x1b(B") + "\x1b[?25l");
    EXPECT_EQ(st.charset, charset::ascii);
    // An update of text alone switches nothing.
    pic[23][40] = cell{'7', 0x3F};
    out.clear();
    scanout(&st, pic, 1, 1, cursor_shape::hidden, dec, out);
    EXPECT_EQ(out.find("\x1b("), std::string::npos) << out;
    // One of frame: in and out again.
    pic[5][30].ch = 0xC4;
    out.clear();
    scanout(&st, pic, 1, 1, cursor_shape::hidden, dec, out);
    EXPECT_EQ(out, "\x1b[6;31H\x1b[44m\x1b(0q\x1b(B");
}

TEST(Scanout, NoControlByteFromText)
{
    for (bool utf8 : {true, false}) {
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < SCREEN_COLS; c++) pic[r][c] = cell{static_cast<uint8_t>(c < 32 ? c : 0x7F + c), 0x07};
        scan_state st;
        term_caps caps = caps16;
        caps.utf8 = utf8;
        std::string out = first_frame(&st, 1, 1, cursor_shape::hidden, caps);
        vt_screen t(80, 25, utf8);
        t.feed(out);
        EXPECT_EQ(t.unknown(), "");
        expect_shows(t, pic, caps);
        int new_lines = 0;
        for (size_t i = 0; i < out.size(); i++) {
            uint8_t b = static_cast<uint8_t>(out[i]);
            if (b == 0x1b) {
                EXPECT_TRUE(out[i + 1] == '[' || out[i + 1] == '(') << "at " << i;
                continue;
            }
            // The one control the moves send: CR LF to the start of the next row.
            if (b == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
                new_lines++;
                i++;
                continue;
            }
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int(b) << " at " << i;
            if (!utf8) {
                EXPECT_LT(b, 0x80) << "at " << i;
            } else if (b == 0xC2) {
                // C1 controls in UTF-8 are C2 80 to C2 9F.
                EXPECT_GE(static_cast<uint8_t>(out[i + 1]), 0xA0) << "at " << i;
            }
        }
        EXPECT_LE(new_lines, SCREEN_ROWS - 1);
    }
}

TEST(Scanout, CursorModesOnlyWhenChanged)
{
    fill(' ', 0x07);
    scan_state st;
    std::string out = first_frame(&st, 1, 1, cursor_shape::underline, caps16);
    EXPECT_EQ(out.find(" q"), std::string::npos) << "the underline is the terminal's own cursor: no shape";
    EXPECT_FALSE(st.shape_set);
    vt_screen t(80, 25, true);
    t.feed(out);
    out.clear();
    scanout(&st, pic, 10, 3, cursor_shape::underline, caps16, out);
    EXPECT_EQ(out, "\x1b[3;10H");
    out.clear();
    scanout(&st, pic, 10, 3, cursor_shape::hidden, caps16, out);
    EXPECT_EQ(out, "\x1b[?25l");
    t.feed(out);
    EXPECT_FALSE(t.cursor_visible());
    out.clear();
    scanout(&st, pic, 10, 3, cursor_shape::block, caps16, out);
    EXPECT_EQ(out, "\x1b[?25h\x1b[1 q");
    t.feed(out);
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.cursor_shape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    EXPECT_TRUE(st.shape_set);
    out.clear();
    scanout(&st, pic, 10, 3, cursor_shape::underline, caps16, out);
    EXPECT_EQ(out, "\x1b[0 q") << "back to the terminal's own shape";
    t.feed(out);
    EXPECT_EQ(t.unknown(), "");
    out.clear();
    scanout(&st, pic, 12, 3, cursor_shape::underline, caps16, out);
    EXPECT_EQ(out, "\x1b[2C");
    // A cursor on a row the terminal does not show is hidden: row 1 of 24.
    term_caps small = caps16;
    small.rows = 24;
    out = first_frame(&st, 1, 1, cursor_shape::underline, small);
    vt_screen t24(80, 24, true);
    t24.feed(out);
    EXPECT_EQ(t24.unknown(), "");
    EXPECT_FALSE(t24.cursor_visible());
}

TEST(Scanout, CursorEndsWhereThePcHasIt)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        fill_menu_like();
        const auto t = show_first_frame(17, 9, cursor_shape::underline, f.caps).t;
        const offset o = place(f.caps);
        EXPECT_EQ(t->cursor_x(), 17 + o.dx);
        EXPECT_EQ(t->cursor_y(), 9 + o.dy);
        EXPECT_TRUE(t->cursor_visible());
    }
}

TEST(Scanout, InvalidStateRepaintsAndClearsOutside)
{
    fill('z', 0x07);
    const term_caps big = {true, colour_mode::cube256, false, 100, 30};
    vt_screen t(100, 30, true);
    for (int y = 1; y <= 30; y++) t.feed("\x1b[" + std::to_string(y) + "H" + std::string(100, '#'));  // the shell's text
    scan_state st;
    t.feed(first_frame(&st, 1, 1, cursor_shape::underline, big));
    expect_shows(t, pic, big);
    for (int y = 1; y <= 30; y++)
        for (int x = 1; x <= 100; x++)
            if (x <= 10 || x > 90 || y <= 2 || y > 27) {
                const vt_cell c = t.at(x, y);
                ASSERT_EQ(c.cp, ' ') << x << "," << y;
                ASSERT_TRUE(c.default_bg) << x << "," << y;
            }
    EXPECT_GT(first_frame(&st, 1, 1, cursor_shape::underline, big).size(), 2000u);
}

// A run that never shows the block cursor sends no cursor shape at all, at
// exit neither; one that did gives the terminal its own shape back at exit.
TEST(Scanout, CursorShapeOnlyWhenTheRunSetOne)
{
    const term_caps linux16 = {true, colour_mode::ansi16, true, 80, 25};
    for (const term_caps& caps : {caps16, linux16}) {
        fill_menu_like();
        scan_state st;
        std::string out = first_frame(&st, 3, 3, cursor_shape::underline, caps);
        for (cursor_shape mode : {cursor_shape::hidden, cursor_shape::underline}) scanout(&st, pic, 4, 4, mode, caps, out);
        char bytes[96];
        out.append(bytes, static_cast<size_t>(exit_bytes(caps, st.shape_set, bytes, sizeof bytes)));
        EXPECT_EQ(out.find(" q"), std::string::npos);
        for (const char* size : {"\x1b[?0c", "\x1b[?2c", "\x1b[?6c"}) EXPECT_EQ(out.find(size), std::string::npos) << "no cursor size of the Linux console";
        scanout(&st, pic, 4, 4, cursor_shape::block, caps, out);
        EXPECT_TRUE(st.shape_set);
        const std::string back = caps.linux_console ? "\x1b[?0c" : "\x1b[0 q";
        const int n = exit_bytes(caps, st.shape_set, bytes, sizeof bytes);
        EXPECT_NE(std::string(bytes, static_cast<size_t>(n)).find(back), std::string::npos);
        // Forgotten state (a resize): the block again is sent again, the underline after it too.
        const bool shape_set = st.shape_set;
        scan_state_reset(&st);
        st.shape_set = shape_set;
        out.clear();
        scanout(&st, pic, 4, 4, cursor_shape::underline, caps, out);
        EXPECT_NE(out.find(back), std::string::npos);
    }
}

// Modes an earlier program left on the terminal: insert mode, origin mode
// with margins, a scroll region, the DEC set as G0 and as G1 shifted in.
// After the take-over bytes the first frame lands whole, every cell in place.
TEST(Scanout, TakeoverResetsTheModesLeftBehind)
{
    const char* left_behind[] = {
        "\x1b[4h",                              // insert mode
        "\x1b[?6h\x1b[5;20r",                   // origin mode with margins
        "\x1b[1;20r",                           // a scroll region
        "\x1b(0",                               // DEC graphics as G0
        "\x1b)0\x0e",                           // DEC graphics as G1, shifted in
        "\x1b[4h\x1b[?6h\x1b[3;12r\x1b)0\x0e",     // all at once
    };
    for (const char* modes : left_behind) {
        for (const term_caps& caps : {caps16, term_caps{false, colour_mode::ansi16, false, 80, 25}}) {
            SCOPED_TRACE(std::string("modes ") + (modes + 1) + (caps.utf8 ? " utf-8" : " DEC"));
            fill_menu_like();
            auto t = terminal_for(caps);
            t->feed(std::string(80 * 25, 'x'));   // the earlier program's text
            t->feed(modes);
            char bytes[64];
            const int n = takeover_bytes(bytes, sizeof bytes);
            ASSERT_GT(n, 0);
            scan_state st;
            t->feed(std::string(bytes, static_cast<size_t>(n)) + first_frame(&st, 1, 1, cursor_shape::hidden, caps));
            expect_shows(*t, pic, caps);
            EXPECT_EQ(t->lines_scrolled(), 0);
            // And the menu goes on to move its bar about, the way it updates.
            pic[8][30] = cell{'q', 0x1E};
            pic[20][5] = cell{0xCD, 0x3F};
            pic[19][70] = cell{'3', 0x3F};         // then row 21 from its start: a line feed on row 20
            pic[20][0] = cell{'4', 0x3F};
            std::string out;
            scanout(&st, pic, 1, 1, cursor_shape::hidden, caps, out);
            t->feed(out);
            expect_shows(*t, pic, caps);
        }
    }
}

// After the last frame and the exit bytes, the shell's next line starts at
// column 1 below the screen, in the terminal's own colours and character
// set, with the cursor shown and autowrap on; the screen stays above it.
TEST(Scanout, ExitBytesGiveTheTerminalBack)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        fill_menu_like();
        auto [st, t] = show_first_frame(30, 9, cursor_shape::hidden, f.caps);
        char bytes[96];
        const int n = exit_bytes(f.caps, st.shape_set, bytes, sizeof bytes);
        ASSERT_GT(n, 0);
        ASSERT_LT(n, static_cast<int>(sizeof bytes));
        t->feed(std::string(bytes, static_cast<size_t>(n)));
        expect_understood(*t, f.caps);
        EXPECT_EQ(std::string(bytes).find_first_of("\r\n"), std::string::npos);
        const offset o = place(f.caps);
        const int bottom = 25 + o.dy;                       // the screen's last row before the exit
        const bool scrolls = bottom == f.caps.rows;
        EXPECT_EQ(t->lines_scrolled(), scrolls ? 1 : 0);
        EXPECT_EQ(t->cursor_x(), 1);
        EXPECT_EQ(t->cursor_y(), scrolls ? f.caps.rows : bottom + 1);
        EXPECT_TRUE(t->cursor_visible());
        // The screen went up a line when it had to, unchanged.
        const vt_cell edge = t->at(1 + o.dx + 20, (scrolls ? bottom - 1 : bottom) - 6);
        EXPECT_EQ(edge.cp, f.caps.utf8 ? 0x255Au : 0x2514u);   // the frame's bottom-left corner, row 19
        const vt_cell fresh = t->at(5, t->cursor_y());
        EXPECT_TRUE(fresh.default_bg && is_blank(fresh.cp)) << "the new line is in the terminal's colours";
        // What the shell writes next: plain letters, no line graphics, and a
        // long line wraps.
        t->feed("lqqk " + std::string(static_cast<size_t>(f.caps.cols), 'w'));
        const vt_cell l = t->at(1, t->cursor_y() - 1);
        EXPECT_EQ(l.cp, static_cast<uint32_t>('l'));
        EXPECT_TRUE(l.default_fg && l.default_bg && !l.reverse && !l.bold && !l.blink);
        EXPECT_EQ(t->cursor_x(), 6);                        // wrapped onto the next line
    }
}

// The take-over puts the keypad into application mode, where its Enter
// sends ESC O M; the exit bytes put it back, where this terminal, as tmux
// does, sends its Enter as a line feed.
TEST(Scanout, KeypadInApplicationModeWhileTheProgramRuns)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        auto t = terminal_for(f.caps);
        EXPECT_EQ(t->keypad_key(VTERM_KEY_KP_ENTER), "\n");
        char bytes[96];
        int n = takeover_bytes(bytes, sizeof bytes);
        t->feed(std::string(bytes, static_cast<size_t>(n)));
        EXPECT_EQ(t->keypad_key(VTERM_KEY_KP_ENTER), "\x1bOM");
        EXPECT_EQ(t->keypad_key(VTERM_KEY_KP_5), "\x1bOu");
        n = exit_bytes(f.caps, false, bytes, sizeof bytes);
        t->feed(std::string(bytes, static_cast<size_t>(n)));
        EXPECT_EQ(t->keypad_key(VTERM_KEY_KP_ENTER), "\n");
        EXPECT_EQ(t->keypad_key(VTERM_KEY_KP_5), "5");
        expect_understood(*t, f.caps);
    }
}

// With the mouse reported, the exit bytes turn it off before anything else
// and are otherwise the same: the shell never gets a press.
TEST(Scanout, ExitBytesTurnTheMouseOff)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        term_caps with = f.caps;
        with.mouse = true;
        char plain[96], bytes[96];
        const int n0 = exit_bytes(f.caps, true, plain, sizeof plain);
        const int n = exit_bytes(with, true, bytes, sizeof bytes);
        ASSERT_GT(n0, 0);
        ASSERT_LT(n, static_cast<int>(sizeof bytes));
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), std::string(MOUSE_OFF_BYTES) + std::string(plain, static_cast<size_t>(n0)));
        auto t = terminal_for(with);
        t->feed(MOUSE_ON_BYTES);
        EXPECT_EQ(t->mouse_mode(), VTERM_PROP_MOUSE_CLICK);
        scan_state st;
        t->feed(first_frame(&st, 30, 9, cursor_shape::hidden, with));
        t->feed(std::string(bytes, static_cast<size_t>(n)));
        EXPECT_EQ(t->mouse_mode(), VTERM_PROP_MOUSE_NONE);
        expect_understood(*t, with);
    }
}

// A mouse report names a terminal cell; the screen cell under it is found by
// the same placement the scan-out draws with, and none outside the screen.
TEST(Scanout, TerminalCellsBackToScreenCells)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        const offset o = place(f.caps);
        int hits = 0;
        for (int ty = -2; ty <= f.caps.rows + 2; ty++)
            for (int tx = -2; tx <= f.caps.cols + 2; tx++) {
                int x = -1, y = -1;
                const bool on = screen_cell_at(f.caps, tx, ty, &x, &y);
                const int sx = tx - o.dx, sy = ty - o.dy;
                const bool want = tx >= 1 && ty >= 1 && tx <= f.caps.cols && ty <= f.caps.rows && sx >= 1 &&
                                  sx <= 80 && sy >= 1 && sy <= 25;
                ASSERT_EQ(on, want) << tx << "," << ty;
                if (!on) continue;
                hits++;
                EXPECT_EQ(x, sx);
                EXPECT_EQ(y, sy);
            }
        EXPECT_EQ(hits, (f.caps.cols < 80 ? f.caps.cols : 80) * (f.caps.rows < 25 ? f.caps.rows : 25));
    }
}

// The hidden cursor is put on a screen cell for screen readers: the terminal
// shows the same cells, the cursor stays hidden; a shown cursor, or a cell the
// terminal does not show, is left alone.
TEST(Scanout, HiddenCursorParksOnACell)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        fill_menu_like();
        const offset o = place(f.caps);
        auto [st, t] = show_first_frame(30, 9, cursor_shape::hidden, f.caps);
        std::string out;
        scan_park(&st, 26, 9, f.caps, out);
        t->feed(out);
        expect_shows(*t, pic, f.caps);
        EXPECT_FALSE(t->cursor_visible());
        EXPECT_EQ(t->cursor_x(), 26 + o.dx);
        EXPECT_EQ(t->cursor_y(), 9 + o.dy);
        std::string again;
        scan_park(&st, 26, 9, f.caps, again);
        EXPECT_EQ(again, "") << "already there";
        // The next update starts from the parked cursor.
        pic[8][25].ch = 'Z';
        std::string next;
        scanout(&st, pic, 30, 9, cursor_shape::hidden, f.caps, next);
        t->feed(next);
        expect_shows(*t, pic, f.caps);
        std::string off;
        scan_park(&st, 1, 26, f.caps, off);
        scan_park(&st, 0, 9, f.caps, off);
        scan_park(&st, 81, 9, f.caps, off);
        if (f.caps.rows < 25) scan_park(&st, 5, 1, f.caps, off);
        EXPECT_EQ(off, "") << "no cell of the terminal";
        std::string shown = first_frame(&st, 30, 9, cursor_shape::underline, f.caps);
        const size_t before = shown.size();
        scan_park(&st, 26, 9, f.caps, shown);
        EXPECT_EQ(shown.size(), before) << "a shown cursor stays where the program put it";
    }
}

// A user of a screen reader who asked for it (MENU_SCREENREADER) gets the
// terminal's cursor on the highlighted item's first letter also while the
// PC's cursor is shown, as it is in the menu behind the countdown; the
// screen is the same. Without the opt-in a shown cursor stays where the PC
// has it.
TEST(Scanout, ScreenReaderOptInParksAShownCursorOnTheItem)
{
    const int item_x = 26, item_y = 9, pc_x = 50, pc_y = 24;
    for (const frame_case& f : frames) {
        for (bool opt_in : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (opt_in ? ", opted in" : ""));
            term_caps caps = f.caps;
            caps.screen_reader = opt_in;
            fill_menu_like();
            std::memcpy(video, pic, sizeof video);
            video_generation++;
            cur_x = pc_x;
            cur_y = pc_y;
            cursor_mode = cursor_shape::underline;
            reader_x = item_x;
            reader_y = item_y;
            const offset o = place(caps);
            scan_state st;
            scan_state_reset(&st);
            shown_marks marks = NOTHING_SHOWN;
            auto t = terminal_for(caps);
            std::string out;
            show_screen(&st, &marks, caps, out);
            t->feed(out);
            expect_shows(*t, pic, caps);
            EXPECT_TRUE(t->cursor_visible());
            const int want_x = opt_in ? item_x : pc_x, want_y = opt_in ? item_y : pc_y;
            EXPECT_EQ(t->cursor_x(), want_x + o.dx);
            EXPECT_EQ(t->cursor_y(), want_y + o.dy);
            // The countdown changes: written where the PC's cursor is, and
            // the cursor back on the item.
            video[pc_y - 1][pc_x - 2].ch = '7';
            pic[pc_y - 1][pc_x - 2].ch = '7';
            video_generation++;
            std::string next;
            show_screen(&st, &marks, caps, next);
            t->feed(next);
            expect_shows(*t, pic, caps);
            EXPECT_EQ(t->cursor_x(), want_x + o.dx);
            EXPECT_EQ(t->cursor_y(), want_y + o.dy);
        }
    }
    console_reset();
    cursor_mode = cursor_shape::underline;
}

}  // namespace
