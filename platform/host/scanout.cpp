// Scan-out: what the video card does with video memory, done as terminal
// bytes. Only cells that look different from what the terminal shows are
// sent; cursor moves, colour changes and the cursor's own state are each sent
// in their shortest form and only when they change.
#include "scanout.h"

#include <cstdio>
#include <cstring>

#include "../pc/codepage.h"
#include "../pc/cp437.h"
#include "pen.h"

namespace pc {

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

// The shortest of the forms every ANSI terminal knows that moves the cursor
// from terminal cell (from_x, from_y) (0: unknown) to (x, y). A carriage
// return needs only the row: after the last column, where the column is not
// known, the row still is, autowrap being off.
static void put_move(int from_x, int from_y, const screen_place& pl, int x, int y, std::string& out)
{
    std::string best;
    put_cup(best, x, y);
    if (from_y > 0) {
        std::string alt;
        if (y == from_y) {
            if (from_x > 0) {
                if (x > from_x) put_csi_count(alt, x - from_x, 'C');
                else put_csi_count(alt, from_x - x, 'D');
                if (alt.size() < best.size()) best = alt;
            }
            alt.assign(1, '\r');
            if (x > 1) put_csi_count(alt, x - 1, 'C');
            if (alt.size() < best.size()) best = alt;
        } else if (x == from_x && from_x > 0) {
            if (y > from_y) put_csi_count(alt, y - from_y, 'B');
            else put_csi_count(alt, from_y - y, 'A');
            if (alt.size() < best.size()) best = alt;
        }
        // A line feed on the bottom row would scroll the terminal.
        if (y == from_y + 1 && from_y < pl.term_rows) {
            alt.assign("\r\n");
            if (x > 1) put_csi_count(alt, x - 1, 'C');
            if (alt.size() < best.size()) best = alt;
        }
    }
    out += best;
}

static void move_to(scan_state* st, const screen_place& pl, int x, int y, std::string& out)
{
    if (st->term_x == x && st->term_y == y) return;
    put_move(st->term_x, st->term_y, pl, x, y, out);
    st->term_x = x;
    st->term_y = y;
}

static void set_pen(scan_state* st, int pen, const term_caps& caps, std::string& out)
{
    if (st->sgr_attr == pen) return;
    put_pen(st->sgr_attr, pen, caps, out);
    st->sgr_attr = pen;
}

static bool blank_glyph(uint8_t ch)
{
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

// Blanks differ only in their background: their foreground and blink draw nothing.
static bool looks_same(cell a, cell b, const term_caps& caps)
{
    const int pa = pen_of(a.attr, caps), pb = pen_of(b.attr, caps);
    if (blank_glyph(a.ch) && blank_glyph(b.ch)) return pen_background(pa, caps) == pen_background(pb, caps);
    return a.ch == b.ch && pa == pb;
}

// The pen already set draws c correctly.
static bool attr_fits(const scan_state* st, cell c, const term_caps& caps)
{
    if (st->sgr_attr < 0) return false;
    const int pen = pen_of(c.attr, caps);
    if (blank_glyph(c.ch)) return pen_background(st->sgr_attr, caps) == pen_background(pen, caps);
    return st->sgr_attr == pen;
}

// Without UTF-8, frames and shades come from the DEC special graphics set,
// selected as G0 (ESC ( 0, back with ESC ( B): one piece of terminal state,
// which the one sequence every VT100-class terminal knows puts back. A VT100
// replaces only 5F-7E, but other terminals map capitals, digits and blanks
// to glyphs of their own too, or draw every other byte as a box: while the
// set is selected only its line-drawing and shade bytes go out.
static charset glyph_charset(uint8_t ch, const term_caps& caps)
{
    if (caps.utf8) return charset::unknown;  // either
    return chargen.dec[ch] != 0 ? charset::dec : charset::ascii;
}

static bool charset_fits(const scan_state* st, uint8_t ch, const term_caps& caps)
{
    const charset want = glyph_charset(ch, caps);
    return want == charset::unknown || want == st->charset;
}

static void set_charset(scan_state* st, charset set, std::string& out)
{
    if (set == charset::unknown || set == st->charset) return;
    out += set == charset::dec ? "\x1b(0" : "\x1b(B";
    st->charset = set;
}

static void put_glyph(std::string& out, uint8_t ch, const term_caps& caps)
{
    if (!caps.utf8) {
        out += chargen.dec[ch] != 0 ? chargen.dec[ch] : chargen.ascii[ch];
        return;
    }
    char buf[4];
    int n = utf8_encode(chargen.unicode[ch], buf);
    out.append(buf, static_cast<size_t>(n));
}

static int glyph_bytes(uint8_t ch, const term_caps& caps)
{
    if (!caps.utf8) return 1;
    char buf[4];
    return utf8_encode(chargen.unicode[ch], buf);
}

static void draw_cell(scan_state* st, const screen_place& pl, cell c, const term_caps& caps, std::string& out)
{
    if (!attr_fits(st, c, caps)) set_pen(st, pen_of(c.attr, caps), caps, out);
    set_charset(st, glyph_charset(c.ch, caps), out);
    put_glyph(out, c.ch, caps);
    // At the last column the cursor stays or waits to wrap, depending on the
    // terminal: its column is unknown, its row is not.
    if (st->term_x >= pl.term_cols) st->term_x = 0;
    else st->term_x++;
}

// Each glyph's bytes, made once per scan-out.
struct glyph_cache {
    char bytes[256][4];
    uint8_t len[256];
};

static void put_cached(glyph_cache& g, uint8_t ch, const term_caps& caps, std::string& out)
{
    if (g.len[ch] == 0) {
        std::string s;
        put_glyph(s, ch, caps);
        std::memcpy(g.bytes[ch], s.data(), s.size());
        g.len[ch] = static_cast<uint8_t>(s.size());
    }
    out.append(g.bytes[ch], g.len[ch]);
}

static int decimal_digits(int n)
{
    int d = 1;
    while (n >= 10) {
        n /= 10;
        d++;
    }
    return d;
}

// Draws next[r][c] and the cells after it that look the same and are to be
// drawn, as one run: its glyph once, then either again for each further
// cell or, where the terminal repeats and that is shorter, one REP (ESC [ n
// b: the last glyph n more times, in the same pen). A terminal that repeats
// also gets unchanged cells inside the run, which cost it nothing. Returns
// the cells drawn.
static int draw_run(scan_state* st, const screen_place& pl, const cell next[SCREEN_ROWS][SCREEN_COLS], int r, int c,
                    const term_caps& caps, glyph_cache& g, std::string& out)
{
    const cell want = next[r][c];
    int n = 1;
    if (!st->valid) {
        // The terminal's contents unknown: every cell is to be drawn.
        int j = c + 1;
        while (j < pl.cols && ((next[r][j].ch == want.ch && next[r][j].attr == want.attr) ||
                               looks_same(next[r][j], want, caps)))
            j++;
        n = j - c;
    } else {
        for (int j = c + 1; j < pl.cols; j++) {
            const cell k = next[r][j];
            if ((k.ch != want.ch || k.attr != want.attr) && !looks_same(k, want, caps)) break;
            if (!looks_same(st->shown[r][j], want, caps)) n = j - c + 1;
            else if (!caps.rep) break;
        }
    }
    if (!attr_fits(st, want, caps)) set_pen(st, pen_of(want.attr, caps), caps, out);
    set_charset(st, glyph_charset(want.ch, caps), out);
    put_cached(g, want.ch, caps, out);
    const int more = n - 1;
    if (caps.rep && more * g.len[want.ch] > 3 + decimal_digits(more)) {
        out += "\x1b[";
        put_num(out, more);
        out += 'b';
    } else {
        // Whole words copied, the last one's slack cut off again.
        const size_t len = g.len[want.ch], at = out.size(), end = at + static_cast<size_t>(more) * len;
        out.resize(end + sizeof g.bytes[0]);
        for (char* p = &out[at]; p < &out[end]; p += len) std::memcpy(p, g.bytes[want.ch], sizeof g.bytes[0]);
        out.resize(end);
    }
    // At the last column the cursor stays or waits to wrap, depending on the
    // terminal: its column is unknown, its row is not.
    st->term_x += n;
    if (st->term_x > pl.term_cols) st->term_x = 0;
    return n;
}

// Bytes of the shortest cursor move from where the terminal cursor is now.
static size_t move_cost(const scan_state* st, const screen_place& pl, int x, int y)
{
    if (st->term_x == x && st->term_y == y) return 0;
    std::string s;
    put_move(st->term_x, st->term_y, pl, x, y, s);
    return s.size();
}

void scan_state_reset(scan_state* st)
{
    std::memset(st->shown, 0, sizeof st->shown);
    st->valid = false;
    st->term_x = 0;
    st->term_y = 0;
    st->sgr_attr = -1;
    st->cursor = cursor_shape::unknown;
    st->charset = charset::unknown;
    st->shape_set = false;
}

// The PC's normal cursor, the underline, is shown as the terminal's own
// cursor, in the shape its user chose: no shape is sent for it. Only the
// block cursor has a shape of its own (blinking, as the VGA's); going back
// to the underline then asks for the terminal's own shape again. The Linux
// console sizes its cursor with its own sequence and does not know DECSCUSR.
static const char* shape_sequence(cursor_shape mode, const term_caps& caps)
{
    if (mode == cursor_shape::block) return caps.linux_console ? "\x1b[?6c" : "\x1b[1 q";
    return caps.linux_console ? "\x1b[?0c" : "\x1b[0 q";
}

static void cursor_state(scan_state* st, cursor_shape mode, const term_caps& caps, std::string& out)
{
    if (mode == st->cursor) return;
    if (mode == cursor_shape::hidden) {
        out += "\x1b[?25l";
    } else {
        if (st->cursor == cursor_shape::unknown || st->cursor == cursor_shape::hidden) out += "\x1b[?25h";
        const bool was_block = st->cursor == cursor_shape::block || (st->cursor == cursor_shape::unknown && st->shape_set);
        if (mode == cursor_shape::block || was_block) {
            out += shape_sequence(mode, caps);
            st->shape_set = true;
        }
    }
    st->cursor = mode;
}

// Insert mode off (ESC [ 4 l), origin mode off (ESC [ ? 6 l) and no scroll
// region (ESC [ r) put every byte where the cursor is and every cursor move
// where the screen is; ASCII as G0 and shifted in (SI) make letters letters;
// autowrap off keeps the bottom-right cell from scrolling the terminal. A
// full reset would do all this too, but would clear the user's scrollback.
// The keypad in application mode (ESC =) sends its own sequences, so that
// its Enter is Enter where a multiplexer would send it as a line feed.
int takeover_bytes(char* buf, int size)
{
    static const char bytes[] = "\x1b[4l\x1b[?6l\x1b[r\x1b(B\x0f\x1b[?7l\x1b=";
    const int n = static_cast<int>(sizeof bytes - 1);
    if (n > size) return 0;
    std::memcpy(buf, bytes, static_cast<size_t>(n));
    return n;
}

// The keypad back in numeric mode (ESC >), colours off, the ASCII character
// set (after DEC line graphics), the Linux console's 8-bit mode when it was
// found in it, the cursor shown (in the terminal's own shape, if the run set another), autowrap on, and the cursor at
// the start of the line below the screen, where the shell's prompt goes: on
// a larger terminal that line is there already; else the screen's last row
// goes up one line. The index (ESC D) moves down and scrolls at the bottom
// without the output translation of a line feed, so the bytes on the wire
// are these on every way out, in whichever terminal modes they are written.
int exit_bytes(const term_caps& caps, bool shape_set, char* buf, int size)
{
    const int rows = caps.rows > 0 ? caps.rows : SCREEN_ROWS;
    const int bottom = screen_bottom_row(caps);
    // The mouse goes back to the terminal first: a press meanwhile reaches nobody.
    return std::snprintf(buf, static_cast<size_t>(size), "%s\x1b>\x1b[0m%s%s\x1b[?25h%s\x1b[?7h\x1b[%dH%s",
                         caps.mouse ? MOUSE_OFF_BYTES : "", caps.utf8 ? "" : "\x1b(B",
                         caps.console == console_mode::eight_bit ? CONSOLE_8BIT_BYTES : "",
                         shape_set ? shape_sequence(cursor_shape::underline, caps) : "",
                         bottom < rows ? bottom + 1 : bottom, bottom < rows ? "" : "\x1b" "D");
}

void scanout(scan_state* st, const cell next[SCREEN_ROWS][SCREEN_COLS], int cur_x, int cur_y,
             cursor_shape cursor, const term_caps& caps, std::string& out)
{
    const screen_place pl = place_screen(caps);
    glyph_cache glyphs = {};
    if (!st->valid) {
        // Whatever the terminal showed outside the screen goes.
        if (pl.term_cols > SCREEN_COLS || pl.term_rows > SCREEN_ROWS) {
            out += "\x1b[0m\x1b[2J";
            st->sgr_attr = -1;
        }
        st->term_x = 0;
        st->term_y = 0;
    }
    for (int r = pl.top; r < SCREEN_ROWS; r++) {
        // A row the same to the byte has nothing to send.
        if (st->valid && std::memcmp(st->shown[r], next[r], sizeof next[r]) == 0) continue;
        const int ty = r + 1 + pl.dy;
        for (int c = 0; c < pl.cols; c++) {
            const cell want = next[r][c];
            if (st->valid && looks_same(st->shown[r][c], want, caps)) continue;
            const int tx = c + 1 + pl.dx;
            // A short stretch of unchanged cells in the colour already set is
            // cheaper to send again than to jump over.
            if (st->term_y == ty && st->term_x > pl.dx && st->term_x < tx) {
                const int from = st->term_x - 1 - pl.dx;
                size_t bytes = 0;
                bool fits = true;
                for (int k = from; k < c && fits; k++) {
                    fits = attr_fits(st, next[r][k], caps) && charset_fits(st, next[r][k].ch, caps);
                    bytes += static_cast<size_t>(glyph_bytes(next[r][k].ch, caps));
                }
                if (fits && bytes <= move_cost(st, pl, tx, ty))
                    for (int k = from; k < c; k++) draw_cell(st, pl, next[r][k], caps, out);
            }
            move_to(st, pl, tx, ty, out);
            c += draw_run(st, pl, next, r, c, caps, glyphs, out) - 1;
        }
    }
    std::memcpy(st->shown, next, sizeof st->shown);
    st->valid = true;
    // Between updates the terminal stays in ASCII, so that even a kill that
    // no handler sees leaves the shell readable.
    set_charset(st, st->charset == charset::dec ? charset::ascii : charset::unknown, out);

    const int cx = cur_x + pl.dx, cy = cur_y + pl.dy;
    const bool on_terminal = cur_x >= 1 && cur_x <= pl.cols && cur_y > pl.top && cur_y <= SCREEN_ROWS;
    const cursor_shape mode = on_terminal ? cursor : cursor_shape::hidden;
    if (mode != cursor_shape::hidden) move_to(st, pl, cx, cy, out);
    cursor_state(st, mode, caps, out);
}

// A glyph one code away from what a cell shows never looks the same as it,
// so the next scan-out draws it again.
void scan_forget(scan_state* st, int ty, int cols, const term_caps& caps)
{
    for (int tx = 1; tx <= cols; tx++) {
        int x = 0, y = 0;
        if (screen_cell_at(caps, tx, ty, &x, &y)) st->shown[y - 1][x - 1].ch ^= 1;
    }
    st->term_x = 0;
    st->term_y = 0;
    st->sgr_attr = -1;
}

// A hidden cursor still tells where to look: screen readers and braille
// displays follow it. For a user who asked for it (caps.screen_reader) a
// shown one goes there too, the PC's screen unchanged. Off the terminal it
// stays where it is.
void scan_park(scan_state* st, int x, int y, const term_caps& caps, std::string& out)
{
    const screen_place pl = place_screen(caps);
    if ((st->cursor != cursor_shape::hidden && !caps.screen_reader) || x < 1 || x > pl.cols || y <= pl.top ||
        y > SCREEN_ROWS)
        return;
    move_to(st, pl, x + pl.dx, y + pl.dy, out);
}

}  // namespace pc
