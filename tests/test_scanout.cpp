// The scan-out, checked by playing its bytes into a small model terminal
// that knows only the sequences an ANSI terminal must know, and by counting
// the bytes it sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/scanout.h"

using namespace pc;

namespace {

// A model terminal: cells of a code point and SGR state, autowrap off.
struct model_cell {
    uint32_t cp = ' ';
    int fg = -1, bg = -1;                      // ANSI colour, -1 default; fg 8..15 bright
    bool bold = false, blink = false;
};

struct model_term {
    int cols, rows;
    std::vector<model_cell> cells;
    int x = 1, y = 1;
    model_cell pen;
    bool cursor_visible = true;
    int cursor_shape = 0;                      // DECSCUSR parameter
    std::string faults;                        // what the terminal would not understand

    model_term(int c, int r) : cols(c), rows(r), cells(static_cast<size_t>(c * r)) {}
    model_cell& at(int cx, int cy) { return cells[static_cast<size_t>((cy - 1) * cols + cx - 1)]; }

    void sgr(const std::vector<int>& ps)
    {
        for (int p : ps) {
            if (p == 0) pen = model_cell{};
            else if (p == 1) pen.bold = true;
            else if (p == 22) pen.bold = false;
            else if (p == 5) pen.blink = true;
            else if (p == 25) pen.blink = false;
            else if (p >= 30 && p <= 37) pen.fg = p - 30;
            else if (p >= 90 && p <= 97) pen.fg = p - 90 + 8;
            else if (p >= 40 && p <= 47) pen.bg = p - 40;
            else faults += "sgr " + std::to_string(p) + ";";
        }
    }

    void csi(const std::string& params, char inter, char final)
    {
        if (params == "?25" && final == 'l') { cursor_visible = false; return; }
        if (params == "?25" && final == 'h') { cursor_visible = true; return; }
        if (inter == ' ' && final == 'q') { cursor_shape = std::atoi(params.c_str()); return; }
        if (params[0] == '?' && final == 'c') { cursor_shape = 10 + std::atoi(params.c_str() + 1); return; }
        std::vector<int> ps;
        size_t i = 0;
        do {
            size_t j = params.find(';', i);
            std::string s = params.substr(i, j == std::string::npos ? std::string::npos : j - i);
            ps.push_back(s.empty() ? 0 : std::atoi(s.c_str()));
            i = j == std::string::npos ? params.size() + 1 : j + 1;
        } while (i <= params.size());
        int n = ps[0] ? ps[0] : 1;
        switch (final) {
        case 'm': sgr(ps); break;
        case 'H': y = ps[0] ? ps[0] : 1; x = ps.size() > 1 && ps[1] ? ps[1] : 1; break;
        case 'A': y -= n; break;
        case 'B': y += n; break;
        case 'C': x += n; break;
        case 'D': x -= n; break;
        case 'J': for (auto& c : cells) c = model_cell{.cp = ' ', .fg = pen.fg, .bg = pen.bg}; break;
        default: faults += std::string("csi ") + final + ";";
        }
        if (x < 1 || x > cols || y < 1 || y > rows) faults += "cursor off the terminal;";
    }

    void play(const std::string& s)
    {
        for (size_t i = 0; i < s.size();) {
            uint8_t b = static_cast<uint8_t>(s[i]);
            if (b == 0x1b) {
                if (i + 1 >= s.size() || s[i + 1] != '[') { faults += "bare esc;"; i++; continue; }
                size_t j = i + 2;
                std::string params;
                while (j < s.size() && static_cast<uint8_t>(s[j]) >= 0x30 && static_cast<uint8_t>(s[j]) <= 0x3F) params += s[j++];
                char inter = 0;
                if (j < s.size() && s[j] == ' ') inter = s[j++];
                csi(params, inter, s[j]);
                i = j + 1;
            } else if (b == '\r') {
                x = 1; i++;
            } else if (b == '\n') {
                if (y == rows) faults += "scroll;";
                y++; i++;
            } else if (b < 0x20 || b == 0x7f) {
                faults += "control " + std::to_string(b) + ";"; i++;
            } else {
                uint32_t cp = b;
                int len = 1;
                if (b >= 0xF0) { cp = b & 7; len = 4; }
                else if (b >= 0xE0) { cp = b & 15; len = 3; }
                else if (b >= 0xC0) { cp = b & 31; len = 2; }
                for (int k = 1; k < len; k++) cp = cp << 6 | (static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) & 0x3F);
                if (cp >= 0x80 && cp < 0xA0) faults += "C1 control;";
                i += static_cast<size_t>(len);
                if (x > cols) { faults += "write past the edge;"; continue; }
                at(x, y) = pen;
                at(x, y).cp = cp;
                if (x < cols) x++;  // autowrap off: the last column stays
            }
        }
    }
};

// What a PC cell looks like on the model terminal.
struct look { uint32_t cp; int fg, bg; bool blink; };

look pc_look(cell c, bool utf8)
{
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    uint32_t cp = utf8 ? cp437_unicode[c.ch] : static_cast<uint32_t>(cp437_ascii[c.ch]);
    int fg = ansi[c.attr & 7] + ((c.attr & 8) ? 8 : 0);
    return look{cp, fg, ansi[(c.attr >> 4) & 7], (c.attr & 0x80) != 0};
}

look model_look(const model_cell& m, bool bold_bright)
{
    int fg = m.fg;
    if (bold_bright && m.bold && fg >= 0) fg += 8;
    return look{m.cp, fg, m.bg, m.blink};
}

bool is_blank(uint32_t cp) { return cp == ' ' || cp == 0xA0; }

// Every screen cell the terminal has room for looks as the PC would show it.
void expect_shows(model_term& t, const cell pic[SCREEN_ROWS][SCREEN_COLS], const term_caps& caps, int dx, int dy)
{
    bool bold = caps.colors < 16 || caps.linux_console;
    EXPECT_EQ(t.faults, "");
    for (int r = 1; r <= SCREEN_ROWS; r++)
        for (int c = 1; c <= SCREEN_COLS; c++) {
            int tx = c + dx, ty = r + dy;
            if (tx > t.cols || ty > t.rows) continue;
            look want = pc_look(pic[r - 1][c - 1], caps.utf8);
            look got = model_look(t.at(tx, ty), bold);
            ASSERT_EQ(got.bg, want.bg) << "cell " << c << "," << r;
            if (is_blank(want.cp) && is_blank(got.cp)) continue;  // a blank shows no foreground
            ASSERT_EQ(got.cp, want.cp) << "cell " << c << "," << r;
            ASSERT_EQ(got.fg, want.fg) << "cell " << c << "," << r;
            ASSERT_EQ(got.blink, want.blink) << "cell " << c << "," << r;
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

// A screen like the menu's: shaded background, a double frame, a few texts.
void fill_menu_like()
{
    fill(0xB0, 0x37);
    for (int r = 5; r <= 18; r++)
        for (int c = 20; c <= 60; c++) pic[r][c] = cell{' ', 0x1F};
    for (int c = 20; c <= 60; c++) pic[5][c].ch = pic[18][c].ch = 0xCD;
    for (int r = 5; r <= 18; r++) pic[r][20].ch = pic[r][60].ch = 0xBA;
    pic[5][20].ch = 0xC9; pic[5][60].ch = 0xBB; pic[18][20].ch = 0xC8; pic[18][60].ch = 0xBC;
    const char* item = "Start the backup of the server";
    for (int i = 0; item[i]; i++) pic[8][25 + i] = cell{static_cast<uint8_t>(item[i]), static_cast<uint8_t>(i < 4 ? 0x6E : 0x1F)};
}

const term_caps caps16 = {true, 16, false, 80, 25};

struct frame_case { const char* name; term_caps caps; int dx, dy; };

const frame_case frames[] = {
    {"80x25 utf8 16 colours", {true, 16, false, 80, 25}, 0, 0},
    {"80x25 256 colours", {true, 256, false, 80, 25}, 0, 0},
    {"8 colours: bright as bold", {true, 8, false, 80, 25}, 0, 0},
    {"linux console", {true, 16, true, 80, 25}, 0, 0},
    {"ascii stand-ins", {false, 16, false, 80, 25}, 0, 0},
    {"80x24 misses row 25", {true, 16, false, 80, 24}, 0, 0},
    {"100x30 centred", {true, 16, false, 100, 30}, 10, 2},
    {"60x20 clipped", {true, 16, false, 60, 20}, 0, 0},
    {"81x26 centred", {true, 16, false, 81, 26}, 0, 0},
};

// The bytes of a first frame: the terminal's contents unknown, pic sent whole.
std::string first_frame(scan_state* st, int cur_x, int cur_y, int cursor_mode, const term_caps& caps)
{
    scan_state_reset(st);
    std::string out;
    scanout(st, pic, cur_x, cur_y, cursor_mode, caps, out);
    return out;
}

TEST(Scanout, FullFrameShowsEveryCell)
{
    for (auto filler : {fill_all_codes, fill_menu_like}) {
        for (const frame_case& f : frames) {
            SCOPED_TRACE(f.name);
            filler();
            scan_state st;
            std::string out = first_frame(&st, 1, 1, 1, f.caps);
            model_term t(f.caps.cols, f.caps.rows);
            t.play(out);
            expect_shows(t, pic, f.caps, f.dx, f.dy);
        }
    }
}

TEST(Scanout, ChangesAfterwardsShowToo)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        fill_menu_like();
        scan_state st;
        std::string out = first_frame(&st, 1, 1, 1, f.caps);
        model_term t(f.caps.cols, f.caps.rows);
        t.play(out);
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
            scanout(&st, pic, 1 + round, 1 + round, 1, f.caps, out);
            t.play(out);
            expect_shows(t, pic, f.caps, f.dx, f.dy);
        }
    }
}

TEST(Scanout, NothingSentWhenNothingChanged)
{
    fill(' ', 0x17);
    scan_state st;
    std::string out = first_frame(&st, 5, 5, 1, caps16);
    out.clear();
    scanout(&st, pic, 5, 5, 1, caps16, out);
    EXPECT_EQ(out, "");
    // A blank whose foreground or blink changes looks the same.
    pic[0][1] = cell{' ', 0x1F};
    pic[0][2] = cell{0xFF, 0x9A};
    scanout(&st, pic, 5, 5, 1, caps16, out);
    EXPECT_EQ(out, "");
    pic[0][1] = cell{' ', 0x27};
    scanout(&st, pic, 5, 5, 1, caps16, out);
    EXPECT_EQ(out, "\x1b[1;2H\x1b[42m \x1b[5;5H");
}

TEST(Scanout, OneCellChangeIsSmall)
{
    fill_menu_like();
    scan_state st;
    std::string out = first_frame(&st, 40, 12, 1, caps16);
    for (int r = 0; r < SCREEN_ROWS; r += 6)
        for (int c = 0; c < SCREEN_COLS; c += 13) {
            pic[r][c] = cell{0xDB, 0x4E};
            out.clear();
            scanout(&st, pic, 40, 12, 1, caps16, out);
            EXPECT_LT(out.size(), 32u) << "cell " << c + 1 << "," << r + 1;
        }
}

TEST(Scanout, FullFrameIsWellUnder16K)
{
    fill_menu_like();
    scan_state st;
    std::string out = first_frame(&st, 1, 1, 1, caps16);
    EXPECT_LT(out.size(), 8000u);
}

TEST(Scanout, ColoursMapToAnsiOrder)
{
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
        {0x0E, {true, 8, false, 80, 25}, "\x1b[0;1;33;40m"},
        {0x0E, {true, 16, true, 80, 25}, "\x1b[0;1;33;40m"},
    };
    for (const auto& c : cases) {
        fill('A', c.attr);
        scan_state st;
        std::string out = first_frame(&st, 1, 1, 0, c.caps);
        EXPECT_EQ(out.substr(0, out.find('A')), std::string("\x1b[H") + c.sgr) << "attr " << int(c.attr);
    }
}

TEST(Scanout, ColourChangesAreSentOnce)
{
    fill(' ', 0x07);
    for (int c = 0; c < 40; c++) pic[3][c] = cell{'x', 0x1E};
    scan_state st;
    std::string out = first_frame(&st, 1, 1, 0, caps16);
    size_t sgrs = 0;
    for (size_t i = out.find("m"); i != std::string::npos; i = out.find("m", i + 1)) sgrs++;
    EXPECT_EQ(sgrs, 3u);  // grey, then yellow on blue, then grey again
}

TEST(Scanout, NoControlByteFromText)
{
    for (bool utf8 : {true, false}) {
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < SCREEN_COLS; c++) pic[r][c] = cell{static_cast<uint8_t>(c < 32 ? c : 0x7F + c), 0x07};
        scan_state st;
        scan_state_reset(&st);
        std::string out;
        term_caps caps = caps16;
        caps.utf8 = utf8;
        scanout(&st, pic, 1, 1, 0, caps, out);
        model_term t(80, 25);
        t.play(out);
        EXPECT_EQ(t.faults, "");
        for (size_t i = 0; i < out.size(); i++) {
            uint8_t b = static_cast<uint8_t>(out[i]);
            if (b == 0x1b) continue;  // the model terminal checked the sequences
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int(b) << " at " << i;
        }
    }
}

TEST(Scanout, CursorModesOnlyWhenChanged)
{
    fill(' ', 0x07);
    scan_state st;
    std::string out = first_frame(&st, 1, 1, 1, caps16);
    out.clear();
    scanout(&st, pic, 10, 3, 1, caps16, out);
    EXPECT_EQ(out, "\x1b[3;10H");
    out.clear();
    scanout(&st, pic, 10, 3, 0, caps16, out);
    EXPECT_EQ(out, "\x1b[?25l");
    out.clear();
    scanout(&st, pic, 10, 3, 2, caps16, out);
    EXPECT_EQ(out, "\x1b[?25h\x1b[1 q");
    out.clear();
    scanout(&st, pic, 10, 3, 1, caps16, out);
    EXPECT_EQ(out, "\x1b[3 q");
    out.clear();
    scanout(&st, pic, 12, 3, 1, caps16, out);
    EXPECT_EQ(out, "\x1b[2C");
    // A cursor on row 25 of a 24-row terminal is hidden.
    term_caps small = caps16;
    small.rows = 24;
    scan_state_reset(&st);
    scanout(&st, pic, 1, 25, 1, small, out);
    model_term t(80, 24);
    t.play(out);
    EXPECT_EQ(t.faults, "");
    EXPECT_FALSE(t.cursor_visible);
}

TEST(Scanout, CursorEndsWhereThePcHasIt)
{
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.name);
        fill_menu_like();
        scan_state st;
        std::string out = first_frame(&st, 17, 9, 1, f.caps);
        model_term t(f.caps.cols, f.caps.rows);
        t.play(out);
        EXPECT_EQ(t.x, 17 + f.dx);
        EXPECT_EQ(t.y, 9 + f.dy);
        EXPECT_TRUE(t.cursor_visible);
    }
}

TEST(Scanout, InvalidStateRepaintsAndClearsOutside)
{
    fill('z', 0x07);
    scan_state st;
    scan_state_reset(&st);
    std::string out;
    term_caps big = {true, 16, false, 100, 30};
    scanout(&st, pic, 1, 1, 1, big, out);
    model_term t(100, 30);
    for (auto& c : t.cells) c.cp = '#';  // the shell's text
    t.play(out);
    expect_shows(t, pic, big, 10, 2);
    for (int y = 1; y <= 30; y++)
        for (int x = 1; x <= 100; x++)
            if (x <= 10 || x > 90 || y <= 2 || y > 27) {
                ASSERT_EQ(t.at(x, y).cp, ' ') << x << "," << y;
            }
    scan_state_reset(&st);
    out.clear();
    scanout(&st, pic, 1, 1, 1, big, out);
    EXPECT_GT(out.size(), 2000u);
}

}  // namespace
