// Key decoding. Terminals send the keys the PC has as escape sequences in
// several dialects (CSI and SS3 forms, VT220 "~" codes, the Linux console's
// F-keys); all are read the same whatever TERM says, because TERM is often
// slightly wrong. An unknown sequence is swallowed whole: read as Esc plus
// letters it would cancel the menu. So are the terminal's answers to
// questions (an OSC string, CSI ? ... c, a cursor position), which come out
// as replies, and every string (OSC, DCS, SOS, PM, APC), in its 7-bit form
// and its 8-bit C1 form alike: no byte of a string is a key.
#include "decoder.h"

#include <cstring>

#include "../pc/codepage.h"
#include "mouse.h"
#include "replies.h"
#include "sequences.h"

namespace pc {

static constexpr uint8_t DEL = 127;            // a byte from the terminal: Backspace on most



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

// The key of a finished sequence with the modifiers held: the PC's code for
// that combination (rxvt and PuTTY send Alt with a key as an Esc before it:
// ESC ESC [ B is Alt+Down).
static void emit_key(key_out* o, uint8_t scan, uint8_t mods)
{
    emit_ext(o, modified_code(scan, mods));
}

// A key of the keypad with modifiers: Alt with it as with any character;
// with Shift the character itself; Ctrl (or a key the PC lacks) gives no
// code here.
static void emit_keypad(key_out* o, uint8_t c, uint8_t mods)
{
    if (mods & MOD_ALT) emit_alt(o, c);
    else if (mods & (MOD_CTRL | MOD_FOREIGN)) emit_ext(o, SCAN_ALT);
    else emit(o, c);
}

// A mouse report: a press of a button, the wheel's arrow key, or nothing.
static void mouse_event(key_out* o, mouse_found found, const bios_key& k)
{
    if (found == mouse_found::press) put_event(o, term_event{event_kind::mouse, k});
    else if (found == mouse_found::key) put_key(o, k);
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

static void start_c1(key_decoder* d, uint32_t c)
{
    d->pending[0] = KEY_ESC;
    d->pending[1] = static_cast<uint8_t>(c - C1_OFFSET);
    d->pending_len = 2;
    d->eight_bit = true;
    d->string = {};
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
    if (c1_introducer(cp)) return start_c1(d, cp);
    if (cp == C1_ST) return;                   // a control, no key
    int b = code_page_byte(chargen.page, cp);  // a key types the loaded page's bytes
    if (b >= 0) emit(o, static_cast<uint8_t>(b));  // other characters have no key byte
}

static bool cursor_report(key_out* o, const uint8_t* p, int n, bool asked)
{
    int row = 0, col = 0;
    if (!cursor_position(p, n, asked, &row, &col)) return false;
    put_event(o, term_event{event_kind::cursor_report, bios_key{0}, static_cast<int16_t>(row), static_cast<int16_t>(col)});
    return true;
}

// Decodes a finished escape sequence held in d->pending (final byte last).
static void escape_finish(key_decoder* d, key_out* o)
{
    const uint8_t* p = d->pending;
    int n = d->pending_len;
    uint8_t final = p[n - 1];
    d->pending_len = 0;
    const uint8_t held = d->alt ? MOD_ALT : 0;
    d->alt = false;
    // The modifier parameter: the second of CSI 1 ; m A and CSI n ; m ~, the
    // only one of SS3 m A and CSI m A.
    int v[2] = {0, 0};
    if (p[1] == 'O') {
        const int count = key_params(p + 2, n - 3, v, 2);
        if (count < 0) return;
        const uint8_t mods = held | xterm_mods(count == 1 ? v[0] : v[1]);
        if (dialect_key k = letter_key(final, true); k.scan) emit_key(o, k.scan, mods | k.mods);
        else if (int c = keypad_char(final); c >= 0) emit_keypad(o, static_cast<uint8_t>(c), mods);
        return;
    }
    if (n >= 3 && p[2] == '[') {       // Linux console F1..F5: ESC [ [ A .. E
        if (n == 4 && final >= 'A' && final <= 'E') emit_key(o, static_cast<uint8_t>(SCAN_F1 + final - 'A'), held);
        return;
    }
    if (n > 3 && p[2] == '<' && (final == 'M' || final == 'm')) {
        bios_key k{0};
        return mouse_event(o, mouse_sgr(p, n, &k), k);
    }
    // Private parameter forms (replies to queries) are no keys.
    if (n > 3 && p[2] == '?' && final == 'c') put_event(o, term_event{event_kind::device_reply});
    if (n > 3 && (p[2] == '<' || p[2] == '=' || p[2] == '>' || p[2] == '?')) return;
    for (int i = 2; i < n - 1; i++)
        if (p[i] < 0x30 || p[i] > 0x3F) return;  // an intermediate byte: some reply, not a key
    // CSI row ; col R is also F3 with a modifier: an answer while one is
    // awaited, else only where no modified F3 has those numbers.
    if (final == 'R' && cursor_report(o, p + 2, n - 3, d->cursor_question)) {
        d->cursor_question = false;
        return;
    }
    const int count = key_params(p + 2, n - 3, v, 2);
    if (count < 0) return;
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        if (dialect_key k = tilde_key(v[0]); k.scan)
            emit_key(o, k.scan, held | k.mods | rxvt_mods(final) | xterm_mods(v[1]));
        return;
    }
    if (dialect_key k = letter_key(final, false); k.scan)
        emit_key(o, k.scan, held | k.mods | xterm_mods(count == 1 ? v[0] : v[1]));
}

// One byte with nothing pending.
static void start_byte(key_decoder* d, key_out* o, uint8_t b)
{
    if (c1_introducer(b)) return start_c1(d, b);
    if (b == C1_ST) return;                    // a control, no key
    if (b == KEY_ESC || utf8_length(b) > 0) {
        d->pending[0] = b;
        d->pending_len = 1;
        return;
    }
    emit_plain(o, b);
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
    if (d->pending_len > 1 && string_introducer(p[1])) {
        const string_step step = string_byte(p, &d->pending_len, static_cast<int>(sizeof d->pending), &d->string, b);
        if (step == string_step::ended && is_colour_reply(p, d->pending_len))
            put_event(o, term_event{event_kind::colour_reply});
        if (step == string_step::ended || step == string_step::cancelled) d->pending_len = 0;
        if (step != string_step::cut) return;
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
        if (c1_introducer(b)) {
            // Esc before a sequence in its 8-bit form: as before its 7-bit
            // form, Alt with the key, or before a string an Esc of its own.
            if (d->alt || b != C1_CSI) emit(o, KEY_ESC);
            d->alt = b == C1_CSI;
            start_c1(d, b);
            return;
        }
        if (d->alt && b != '[' && b != 'O') {
            emit(o, KEY_ESC);              // no sequence follows: the first Esc was a key
            d->alt = false;
        }
        if (b == '[' || b == 'O' || string_introducer(b) || utf8_length(b) > 0) {
            // A sequence or string (or Alt with [, O, ], P, X, ^ or _, when
            // nothing follows), or Alt with a character from beyond ASCII.
            p[d->pending_len++] = b;
            d->eight_bit = false;
            d->string = {};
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
        if (d->pending_len == 6) {
            bios_key k{0};
            d->pending_len = 0;
            mouse_event(o, mouse_x10(d->pending, &k), k);
        }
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
    d->eight_bit = false;
    d->string = {};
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
    } else if (p[1] >= 0x80 || (n == 2 && !d->eight_bit && (p[1] == '[' || p[1] == 'O' || string_introducer(p[1])))) {
        emit_alt(&o, p[1]);            // Alt with a key that began no sequence after all
    }
    // An unfinished escape sequence or string is dropped, and so is an
    // 8-bit introducer with nothing after it.
    return o.len;
}

bool key_pending(const key_decoder* d)
{
    return d->pending_len > 0;
}

// The replies a question gets begin ESC ] (a string) or ESC [ ? (the device
// attributes); a key's sequence never waits for more once its Esc's silence
// has passed, so nothing else is held for a reply.
bool key_may_be_reply(const key_decoder* d)
{
    const uint8_t* p = d->pending;
    const int n = d->pending_len;
    if (n == 0 || p[0] != KEY_ESC) return false;
    return n == 1 || p[1] == ']' || (p[1] == '[' && (n == 2 || p[2] == '?'));
}

bool key_reply_goes_on(const key_decoder* d, uint8_t next)
{
    if (!key_may_be_reply(d)) return false;
    const int n = d->pending_len;
    if (n == 1) return next == '[' || next == ']';
    if (n == 2 && d->pending[1] == '[') return next == '?';
    return true;
}

key_wait key_waiting(const key_decoder* d)
{
    if (d->pending_len == 0) return key_wait::none;
    if (d->pending[0] == KEY_ESC && d->pending_len >= 2 && d->pending[1] < 0x80) return key_wait::sequence;
    return key_wait::key;
}

}  // namespace pc
