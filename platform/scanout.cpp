// Scan-out: what the video card does with video memory, done as terminal
// bytes. Only cells that look different from what the terminal shows are
// sent; cursor moves, colour changes and the cursor's own state are each sent
// in their shortest form and only when they change.
#include "scanout.h"

#include <cstring>

#include "cp437.h"

namespace pc {

// The PC's colour numbers run blue-green-red in bits 0-2; ANSI's run
// red-green-blue. Brown (6) is ANSI yellow, which terminals draw darkened.
static const uint8_t pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static constexpr uint8_t ATTR_FG = 0x0F, ATTR_BRIGHT = 0x08, ATTR_BG = 0x70, ATTR_BLINK = 0x80;

struct screen_place {
    int dx, dy;                                // terminal cell = screen cell + (dx, dy)
    int cols, rows;                            // screen columns and rows the terminal has room for
    int term_cols, term_rows;
};

static screen_place place_screen(const term_caps& caps)
{
    int tc = caps.cols > 0 ? caps.cols : SCREEN_COLS;
    int tr = caps.rows > 0 ? caps.rows : SCREEN_ROWS;
    screen_place p{};
    p.dx = tc > SCREEN_COLS ? (tc - SCREEN_COLS) / 2 : 0;
    p.dy = tr > SCREEN_ROWS ? (tr - SCREEN_ROWS) / 2 : 0;
    p.cols = tc < SCREEN_COLS ? tc : SCREEN_COLS;
    p.rows = tr < SCREEN_ROWS ? tr : SCREEN_ROWS;
    p.term_cols = tc;
    p.term_rows = tr;
    return p;
}

static void put_num(std::string& out, int n)
{
    char buf[12];
    int len = 0;
    do {
        buf[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out += buf[--len];
}

// "ESC [ n c" with n left out when it is 1, the default of the cursor moves.
static void put_csi_count(std::string& out, int n, char final)
{
    out += "\x1b[";
    if (n != 1) put_num(out, n);
    out += final;
}

static void put_cup(std::string& out, int x, int y)
{
    out += "\x1b[";
    if (y != 1 || x != 1) put_num(out, y);
    if (x != 1) {
        out += ';';
        put_num(out, x);
    }
    out += 'H';
}

// Moves the terminal cursor to terminal cell (x, y) by the shortest of the
// forms every ANSI terminal knows.
static void move_to(scan_state* st, const screen_place& pl, int x, int y, std::string& out)
{
    if (st->term_x == x && st->term_y == y) return;
    std::string best;
    put_cup(best, x, y);
    if (st->term_x > 0 && st->term_y > 0) {
        std::string alt;
        if (y == st->term_y) {
            if (x > st->term_x) put_csi_count(alt, x - st->term_x, 'C');
            else put_csi_count(alt, st->term_x - x, 'D');
            if (alt.size() < best.size()) best = alt;
            alt.assign(1, '\r');
            if (x > 1) put_csi_count(alt, x - 1, 'C');
            if (alt.size() < best.size()) best = alt;
        } else if (x == st->term_x) {
            if (y > st->term_y) put_csi_count(alt, y - st->term_y, 'B');
            else put_csi_count(alt, st->term_y - y, 'A');
            if (alt.size() < best.size()) best = alt;
        }
        // A line feed on the bottom row would scroll the terminal.
        if (y == st->term_y + 1 && st->term_y < pl.term_rows) {
            alt.assign("\r\n");
            if (x > 1) put_csi_count(alt, x - 1, 'C');
            if (alt.size() < best.size()) best = alt;
        }
    }
    out += best;
    st->term_x = x;
    st->term_y = y;
}

static void sgr_foreground(std::string& p, int fg, bool bold_bright)
{
    if (!p.empty()) p += ';';
    int ansi = pc_to_ansi[fg & 7];
    if (bold_bright || !(fg & ATTR_BRIGHT)) put_num(p, 30 + ansi);
    else put_num(p, 90 + ansi);
}

static void sgr_add(std::string& p, int n)
{
    if (!p.empty()) p += ';';
    put_num(p, n);
}

// Parameters that set every part of attr from the terminal's defaults.
static std::string sgr_full(int attr, bool bold_bright)
{
    std::string p = "0";
    if (bold_bright && (attr & ATTR_BRIGHT)) sgr_add(p, 1);
    sgr_foreground(p, attr & ATTR_FG, bold_bright);
    sgr_add(p, 40 + pc_to_ansi[(attr & ATTR_BG) >> 4]);
    if (attr & ATTR_BLINK) sgr_add(p, 5);
    return p;
}

// Parameters that change only what differs from the attribute drawn now.
static std::string sgr_delta(int from, int to, bool bold_bright)
{
    std::string p;
    if (bold_bright && ((from ^ to) & ATTR_BRIGHT)) sgr_add(p, (to & ATTR_BRIGHT) ? 1 : 22);
    if (bold_bright ? ((from ^ to) & 7) : ((from ^ to) & ATTR_FG)) sgr_foreground(p, to & ATTR_FG, bold_bright);
    if ((from ^ to) & ATTR_BG) sgr_add(p, 40 + pc_to_ansi[(to & ATTR_BG) >> 4]);
    if ((from ^ to) & ATTR_BLINK) sgr_add(p, (to & ATTR_BLINK) ? 5 : 25);
    return p;
}

static void set_attr(scan_state* st, int attr, const term_caps& caps, std::string& out)
{
    if (st->sgr_attr == attr) return;
    bool bold_bright = caps.colors < 16 || caps.linux_console;
    std::string p = sgr_full(attr, bold_bright);
    if (st->sgr_attr >= 0) {
        std::string d = sgr_delta(st->sgr_attr, attr, bold_bright);
        if (d.size() < p.size()) p = d;
    }
    out += "\x1b[";
    out += p;
    out += 'm';
    st->sgr_attr = attr;
}

static bool blank_glyph(uint8_t ch)
{
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

// Blanks differ only in their background: their foreground and blink draw nothing.
static bool looks_same(cell a, cell b)
{
    if (blank_glyph(a.ch) && blank_glyph(b.ch)) return ((a.attr ^ b.attr) & ATTR_BG) == 0;
    return a.ch == b.ch && a.attr == b.attr;
}

// The attribute already set draws c correctly.
static bool attr_fits(const scan_state* st, cell c)
{
    if (st->sgr_attr < 0) return false;
    if (blank_glyph(c.ch)) return ((st->sgr_attr ^ c.attr) & ATTR_BG) == 0;
    return st->sgr_attr == c.attr;
}

static void put_glyph(std::string& out, uint8_t ch, const term_caps& caps)
{
    if (!caps.utf8) {
        out += cp437_ascii[ch];
        return;
    }
    char buf[4];
    int n = utf8_encode(cp437_unicode[ch], buf);
    out.append(buf, static_cast<size_t>(n));
}

static int glyph_bytes(uint8_t ch, const term_caps& caps)
{
    if (!caps.utf8) return 1;
    char buf[4];
    return utf8_encode(cp437_unicode[ch], buf);
}

static void draw_cell(scan_state* st, const screen_place& pl, cell c, const term_caps& caps, std::string& out)
{
    if (!attr_fits(st, c)) set_attr(st, c.attr, caps, out);
    put_glyph(out, c.ch, caps);
    // At the last column the cursor stays or waits to wrap, depending on the
    // terminal: treat it as unknown.
    if (st->term_x >= pl.term_cols) st->term_x = 0;
    else st->term_x++;
}

// Bytes of the shortest cursor move from where the terminal cursor is now.
static size_t move_cost(const scan_state* st, const screen_place& pl, int x, int y)
{
    scan_state probe = {};
    probe.term_x = st->term_x;
    probe.term_y = st->term_y;
    std::string s;
    move_to(&probe, pl, x, y, s);
    return s.size();
}

void scan_state_reset(scan_state* st)
{
    std::memset(st->shown, 0, sizeof st->shown);
    st->valid = false;
    st->term_x = 0;
    st->term_y = 0;
    st->sgr_attr = -1;
    st->cursor_mode = -1;
}

static void cursor_state(scan_state* st, int mode, const term_caps& caps, std::string& out)
{
    if (mode == st->cursor_mode) return;
    if (mode == 0) {
        out += "\x1b[?25l";
    } else {
        if (st->cursor_mode <= 0) out += "\x1b[?25h";
        // The VGA cursor blinks. The Linux console sizes its cursor with its
        // own sequence and does not know DECSCUSR.
        if (caps.linux_console) out += mode == 1 ? "\x1b[?2c" : "\x1b[?6c";
        else out += mode == 1 ? "\x1b[3 q" : "\x1b[1 q";
    }
    st->cursor_mode = mode;
}

void scanout(scan_state* st, const cell next[SCREEN_ROWS][SCREEN_COLS], int cur_x, int cur_y,
             int cursor_mode, const term_caps& caps, std::string& out)
{
    const screen_place pl = place_screen(caps);
    if (!st->valid) {
        // Whatever the terminal showed outside the screen goes.
        if (pl.term_cols > SCREEN_COLS || pl.term_rows > SCREEN_ROWS) {
            out += "\x1b[0m\x1b[2J";
            st->sgr_attr = -1;
        }
        st->term_x = 0;
        st->term_y = 0;
    }
    for (int r = 0; r < pl.rows; r++) {
        const int ty = r + 1 + pl.dy;
        for (int c = 0; c < pl.cols; c++) {
            const cell want = next[r][c];
            if (st->valid && looks_same(st->shown[r][c], want)) continue;
            const int tx = c + 1 + pl.dx;
            // A short stretch of unchanged cells in the colour already set is
            // cheaper to send again than to jump over.
            if (st->term_y == ty && st->term_x > pl.dx && st->term_x < tx) {
                const int from = st->term_x - 1 - pl.dx;
                size_t bytes = 0;
                bool fits = true;
                for (int k = from; k < c && fits; k++) {
                    fits = attr_fits(st, next[r][k]);
                    bytes += static_cast<size_t>(glyph_bytes(next[r][k].ch, caps));
                }
                if (fits && bytes <= move_cost(st, pl, tx, ty))
                    for (int k = from; k < c; k++) draw_cell(st, pl, next[r][k], caps, out);
            }
            move_to(st, pl, tx, ty, out);
            draw_cell(st, pl, want, caps, out);
        }
    }
    std::memcpy(st->shown, next, sizeof st->shown);
    st->valid = true;

    const int cx = cur_x + pl.dx, cy = cur_y + pl.dy;
    const bool on_terminal = cur_x >= 1 && cur_x <= pl.cols && cur_y >= 1 && cur_y <= pl.rows;
    const int mode = on_terminal ? cursor_mode : 0;
    if (mode != 0) move_to(st, pl, cx, cy, out);
    cursor_state(st, mode, caps, out);
}

}  // namespace pc
