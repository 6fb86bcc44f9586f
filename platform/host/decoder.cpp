// Key decoding. Terminals send the keys the PC has as escape sequences in
// several dialects (CSI and SS3 forms, VT220 "~" codes, the Linux console's
// F-keys); all are read the same whatever TERM says, because TERM is often
// slightly wrong. An unknown sequence is swallowed whole: read as Esc plus
// letters it would cancel the menu. So are the terminal's answers to
// questions (an OSC string, CSI ? ... c), which come out as replies.
#include "decoder.h"

#include <cstring>

#include "../pc/cp437.h"
#include "sequences.h"

namespace pc {

static constexpr uint8_t DEL = 127;            // a byte from the terminal: Backspace on most
static constexpr uint8_t BEL = 7;              // ends an OSC string, like ST (ESC \)



struct key_out { term_event* p; int len; int cap; };

static void put_event(key_out* o, const term_event& e)
{
    if (o->len < o->cap) o->p[o->len++] = e;
}

static void put_key(key_out* o, const bios_key& k)
{
    put_event(o, term_event{event_kind::key, k});
}

static void emit(key_out* o, uint8_t b)
{
    put_key(o, bios_key{b});
}

static void emit_ext(key_out* o, uint8_t scan)
{
    put_key(o, bios_key{KEY_EXTENDED, scan});
}

// A byte on its own. NUL (Ctrl-@, Ctrl-Space) is an extended key on the PC:
// getch gives a 0 only with a scan code after it. LF
// (Ctrl-J) stays a key of its own; Enter is CR.
static void emit_plain(key_out* o, uint8_t b)
{
    if (b == 0) {
        emit_ext(o, SCAN_CTRL_2);
        return;
    }
    if (b == DEL) b = KEY_BACKSPACE;              // most terminals send DEL for Backspace
    emit(o, b);
}

// Esc followed at once by a key is how terminals send that key with Alt.
// Alt with the space bar is a plain space on the PC.
static void emit_alt(key_out* o, uint8_t b)
{
    if (b == ' ') emit(o, b);
    else emit_ext(o, alt_code(b));
}

// The key of a finished sequence, with Alt when an Esc came before it (rxvt
// and PuTTY send Alt with a key so: ESC ESC [ B is Alt+Down).
static void emit_key(key_out* o, uint8_t scan, bool alt)
{
    emit_ext(o, alt ? alt_extended_code(scan) : scan);
}

// A mouse report's button byte: bits 0-1 the button (3: released, in the
// X10 form), 4, 8 and 16 Shift, Alt and Ctrl, 32 motion, 64 the wheel (buttons 4-7),
// 128 buttons 8-11.
static constexpr int MOUSE_BUTTON_BITS = 3, MOUSE_RELEASED = 3, MOUSE_MOTION = 32, MOUSE_WHEEL = 64,
                     MOUSE_EXTRA = 128;
static constexpr int X10_OFFSET = 32;          // the X10 form sends button and cell as bytes of 32 and up

// A report of the mouse: a press is a key; a release, a move or a button
// beyond the third is none. The wheel turned up or down is the arrow key it
// stands for (sideways it is nothing).
static void mouse_report(key_out* o, int cb, int x, int y, bool released)
{
    if (released || cb < 0 || (cb & (MOUSE_MOTION | MOUSE_EXTRA))) return;
    const int button = cb & MOUSE_BUTTON_BITS;
    if (cb & MOUSE_WHEEL) {
        if (button == 0) emit_ext(o, SCAN_UP);
        if (button == 1) emit_ext(o, SCAN_DOWN);
        return;
    }
    if (button == MOUSE_RELEASED) return;
    const bool valid = x >= 1 && y >= 1 && x <= PARAM_MAX && y <= PARAM_MAX;
    put_event(o, term_event{event_kind::mouse, bios_key{KEY_EXTENDED, SCAN_MOUSE,
                         mouse_press{static_cast<int16_t>(valid ? x : 0), static_cast<int16_t>(valid ? y : 0),
                                     static_cast<uint8_t>(button)}}});
}

// The SGR form, ESC [ < button ; column ; row, then M for a press or m for a
// release; anything else with < is no report and no key.
static void mouse_sgr(key_out* o, const uint8_t* p, int n)
{
    int v[3] = {0, 0, 0};
    int k = 0;
    bool digits = false;
    for (int i = 3; i < n - 1; i++) {
        if (p[i] == ';' && digits && k < 2) {
            k++;
            digits = false;
        } else if (p[i] >= '0' && p[i] <= '9') {
            v[k] = v[k] > PARAM_MAX ? v[k] : v[k] * 10 + (p[i] - '0');
            digits = true;
        } else {
            return;
        }
    }
    if (k != 2 || !digits) return;
    mouse_report(o, v[0] > PARAM_MAX ? MOUSE_MOTION : v[0], v[1], v[2], p[n - 1] == 'm');
}

// The X10 form, ESC [ M and three bytes: button, column and row, each plus 32.
static void mouse_x10(key_decoder* d, key_out* o)
{
    const uint8_t* p = d->pending;
    d->pending_len = 0;
    mouse_report(o, p[3] - X10_OFFSET, p[4] - X10_OFFSET, p[5] - X10_OFFSET, false);
}

static bool digits_only(const uint8_t* p, int len)
{
    for (int i = 0; i < len; i++)
        if (p[i] < '0' || p[i] > '9') return false;
    return len > 0;
}

static int utf8_length(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

static void utf8_finish(key_decoder* d, key_out* o)
{
    const uint8_t* p = d->pending;
    uint32_t cp = 0;
    int n = d->pending_len;
    if (n == 2) cp = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    else if (n == 3) cp = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    else cp = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    d->pending_len = 0;
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are not UTF-8
    if (cp < least[n]) return;
    int b = cp437_from_unicode(cp);
    if (b >= 0) emit(o, static_cast<uint8_t>(b));  // other characters have no key byte
}

// ESC [ row ; col R: where the cursor is. Digits and one ';' only.
static bool cursor_report(key_out* o, const uint8_t* p, int n)
{
    int v[2] = {0, 0}, k = 0;
    for (int i = 0; i < n; i++) {
        if (p[i] == ';' && k == 0) k = 1;
        else if (p[i] >= '0' && p[i] <= '9' && v[k] < 10000) v[k] = v[k] * 10 + (p[i] - '0');
        else return false;
    }
    if (k != 1) return false;
    put_event(o, term_event{event_kind::cursor_report, bios_key{0}, v[0], v[1]});
    return true;
}

// Decodes a finished escape sequence held in d->pending (final byte last).
static void escape_finish(key_decoder* d, key_out* o)
{
    const uint8_t* p = d->pending;
    int n = d->pending_len;
    uint8_t final = p[n - 1];
    d->pending_len = 0;
    const bool alt = d->alt;
    d->alt = false;
    if (p[1] == 'O') {
        if (uint8_t sc = letter_key(final); sc && final != 'Z') emit_key(o, sc, alt);
        else if (int c = keypad_char(final); c >= 0 && alt) emit_alt(o, static_cast<uint8_t>(c));
        else if (c >= 0) emit(o, static_cast<uint8_t>(c));
        return;
    }
    if (n >= 3 && p[2] == '[') {       // Linux console F1..F5: ESC [ [ A .. E
        if (n == 4 && final >= 'A' && final <= 'E') emit_key(o, static_cast<uint8_t>(SCAN_F1 + final - 'A'), alt);
        return;
    }
    if (n > 3 && p[2] == '<' && (final == 'M' || final == 'm')) return mouse_sgr(o, p, n);
    // Private parameter forms (replies to queries) are no keys.
    if (n > 3 && p[2] == '?' && final == 'c') put_event(o, term_event{event_kind::device_reply});
    if (n > 3 && (p[2] == '<' || p[2] == '=' || p[2] == '>' || p[2] == '?')) return;
    for (int i = 2; i < n - 1; i++)
        if (p[i] < 0x30 || p[i] > 0x3F) return;  // an intermediate byte: some reply, not a key
    // CSI row ; col R is also F3 with a modifier: an answer only while one is
    // awaited, and one answer to a question.
    if (final == 'R' && d->cursor_question && cursor_report(o, p + 2, n - 3)) {
        d->cursor_question = false;
        return;
    }
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        if (uint8_t sc = tilde_key(first_param(p + 2, n - 3))) emit_key(o, sc, alt);
        return;
    }
    if (uint8_t sc = letter_key(final)) emit_key(o, sc, alt);
}

// One byte with nothing pending.
static void start_byte(key_decoder* d, key_out* o, uint8_t b)
{
    if (b == KEY_ESC || utf8_length(b) > 0) {
        d->pending[0] = b;
        d->pending_len = 1;
        return;
    }
    emit_plain(o, b);
}

// ESC ] 4 ; index ; rgb:...: the colour of a palette entry, as the terminal
// answers a question about it. p and n: the string without its terminator.
static bool is_colour_reply(const uint8_t* p, int n)
{
    if (n < 4 || p[2] != '4' || p[3] != ';') return false;
    int i = 4;
    while (i < n && p[i] >= '0' && p[i] <= '9') i++;
    return i > 4 && n - i >= 5 && std::memcmp(p + i, ";rgb:", 5) == 0;
}

static void string_finish(key_decoder* d, key_out* o)
{
    if (is_colour_reply(d->pending, d->pending_len)) put_event(o, term_event{event_kind::colour_reply});
    d->pending_len = 0;
}

// A byte of an OSC string (ESC ]), such as a reply about a palette colour:
// it runs to BEL or ST (ESC \) and is no key. Only its first bytes are kept,
// to tell what it answers. An ESC inside it is kept as the last byte until
// the next one shows whether it was ST; false when it was not, but began a
// new escape sequence that cut the string short.
static bool string_byte(key_decoder* d, key_out* o, uint8_t b)
{
    uint8_t* p = d->pending;
    const int cap = static_cast<int>(sizeof d->pending);
    if (p[d->pending_len - 1] == KEY_ESC) {
        d->pending_len--;
        if (b != '\\') return false;
        string_finish(d, o);
        return true;
    }
    if (b == BEL) {
        string_finish(d, o);
        return true;
    }
    if (b == KEY_ESC || (b >= 0x20 && b < 0x7F)) {
        if (d->pending_len < cap) p[d->pending_len++] = b;
        else if (b == KEY_ESC) p[cap - 1] = b;  // a long string: its end still has to be found
        return true;
    }
    // A control or non-ASCII byte is no part of a reply: the string was cut
    // short, and the byte is a key of its own.
    d->pending_len = 0;
    start_byte(d, o, b);
    return true;
}

static void feed_byte(key_decoder* d, key_out* o, uint8_t b)
{
    if (d->pending_len == 0) {
        start_byte(d, o, b);
        return;
    }
    uint8_t* p = d->pending;
    if (p[0] != KEY_ESC) {                 // inside a UTF-8 character
        if ((b & 0xC0) != 0x80) {
            // Broken UTF-8: the bytes were meant as themselves.
            for (int i = 0; i < d->pending_len; i++) emit(o, p[i]);
            d->pending_len = 0;
            start_byte(d, o, b);
            return;
        }
        p[d->pending_len++] = b;
        if (d->pending_len == utf8_length(p[0])) utf8_finish(d, o);
        return;
    }
    if (d->pending_len > 1 && p[1] == ']') {
        if (string_byte(d, o, b)) return;
        d->pending_len = 1;                // b follows the ESC that cut the string short
    }
    if (d->pending_len == 1) {
        if (b == KEY_ESC) {
            // Esc twice: the first may be the Alt of a key whose sequence
            // follows. A third means the first was a key of its own.
            if (d->alt) emit(o, KEY_ESC);
            d->alt = true;
            return;
        }
        if (d->alt && b != '[' && b != 'O') {
            emit(o, KEY_ESC);              // no sequence follows: the first Esc was a key
            d->alt = false;
        }
        if (b == '[' || b == 'O' || b == ']' || utf8_length(b) > 0) {
            // A sequence or string (or Alt with [, O or ], when nothing
            // follows), or Alt with a character from beyond ASCII.
            p[d->pending_len++] = b;
        } else {
            d->pending_len = 0;
            emit_alt(o, b);
        }
        return;
    }
    if (p[1] >= 0x80) {                // Esc and a UTF-8 character
        if ((b & 0xC0) != 0x80) {
            // Broken UTF-8: Alt with the byte as itself.
            d->pending_len = 0;
            emit_alt(o, p[1]);
            start_byte(d, o, b);
            return;
        }
        p[d->pending_len++] = b;
        if (d->pending_len == 1 + utf8_length(p[1])) {
            d->pending_len = 0;
            emit_alt(o, p[1]);
        }
        return;
    }
    if (d->pending_len >= 3 && p[1] == '[' && p[2] == 'M') {
        // An X10 mouse report: its three bytes may be anything.
        p[d->pending_len++] = b;
        if (d->pending_len == 6) mouse_x10(d, o);
        return;
    }
    if (b < 0x20 || b >= 0x7F) {
        // A control or non-ASCII byte cannot be part of a sequence: the
        // sequence was cut short, and the byte is a key of its own.
        d->pending_len = 0;
        d->alt = false;
        start_byte(d, o, b);
        return;
    }
    if (d->pending_len == static_cast<int>(sizeof d->pending)) {
        // A runaway sequence: read on to its final byte, as a private
        // sequence, which is then dropped.
        p[1] = '[';
        p[2] = '?';
        if (b >= 0x40) escape_finish(d, o);
        return;
    }
    p[d->pending_len++] = b;
    if (p[1] == 'O') {
        if (b >= 0x40) escape_finish(d, o);  // SS3: modifier digits, then one final byte
        return;
    }
    if (d->pending_len == 3 && b == '[') return;  // ESC [ [ of the Linux console: one more byte
    if (d->pending_len == 3 && b == 'M') return;  // ESC [ M: an X10 mouse report, three more bytes
    if (b == '$' && p[1] == '[' && digits_only(p + 2, d->pending_len - 3)) {
        escape_finish(d, o);                   // rxvt's Shift form of a "~" key: $ is its last byte
        return;
    }
    if (d->pending_len == 4 && p[2] == '[') {
        escape_finish(d, o);
        return;
    }
    if (b >= 0x40 && b <= 0x7E) escape_finish(d, o);
}

void key_decoder_init(key_decoder* d)
{
    d->pending_len = 0;
    d->alt = false;
    d->cursor_question = false;
}

int key_feed(key_decoder* d, const uint8_t* in, int len, term_event* out, int out_cap)
{
    key_out o{out, 0, out_cap};
    for (int i = 0; i < len; i++) feed_byte(d, &o, in[i]);
    return o.len;
}

int key_timeout(key_decoder* d, term_event* out, int out_cap)
{
    key_out o{out, 0, out_cap};
    const uint8_t* p = d->pending;
    const int n = d->pending_len;
    d->pending_len = 0;
    if (n == 0) return 0;
    if (d->alt) {
        emit(&o, KEY_ESC);             // Esc, then what the second Esc began
        d->alt = false;
    }
    if (p[0] != KEY_ESC) {
        for (int i = 0; i < n; i++) emit(&o, p[i]);  // an unfinished UTF-8 character
    } else if (n == 1) {
        emit(&o, KEY_ESC);
    } else if (p[1] >= 0x80 || (n == 2 && (p[1] == '[' || p[1] == 'O' || p[1] == ']'))) {
        emit_alt(&o, p[1]);            // Alt with a key that began no sequence after all
    }
    // An unfinished escape sequence or string is dropped.
    return o.len;
}

bool key_pending(const key_decoder* d)
{
    return d->pending_len > 0;
}

}  // namespace pc
