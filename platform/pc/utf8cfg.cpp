// UTF-8 configuration files. A file is taken as UTF-8 only when every byte
// from 80h up belongs to a well-formed sequence (shortest form, no surrogate,
// nothing beyond U+10FFFF) and at least one such sequence is there: a code
// page 437 file with accents or frames practically never passes, and a pure
// ASCII file reads the same either way.
#include "utf8cfg.h"

#include "codepage.h"

namespace pc {

static constexpr int32_t SEQ_BAD = -2;         // the bytes so far form no character
static constexpr int32_t SEQ_CUT = -3;         // a sequence under way was cut short by this byte
static constexpr uint32_t SURROGATE_FIRST = 0xD800, SURROGATE_LAST = 0xDFFF;
static constexpr uint32_t CODE_POINT_MAX = 0x10FFFF;
static constexpr uint32_t BYTE_ORDER_MARK = 0xFEFF;
static constexpr uint8_t FIRST_GLYPH = 0x20;   // bytes below are the file's and the console's controls
static constexpr uint8_t UNKNOWN = UTF8_MISSING;

// One byte of UTF-8. Lead bytes C0h and C1h could only start overlong forms
// and F5h-FFh only values beyond U+10FFFF, so they are refused at once; the
// other overlong and out-of-range forms show when the sequence is complete.
int32_t utf8_step(utf8_seq* s, uint8_t b)
{
    if (s->pending == 0) {
        if (b < 0x80) return b;
        if (b >= 0xC2 && b <= 0xDF) {
            *s = utf8_seq{static_cast<uint32_t>(b & 0x1F), 0x80, 1};
        } else if (b >= 0xE0 && b <= 0xEF) {
            *s = utf8_seq{static_cast<uint32_t>(b & 0x0F), 0x800, 2};
        } else if (b >= 0xF0 && b <= 0xF4) {
            *s = utf8_seq{static_cast<uint32_t>(b & 0x07), 0x10000, 3};
        } else {
            return SEQ_BAD;
        }
        return UTF8_MORE;
    }
    if ((b & 0xC0) != 0x80) {
        s->pending = 0;
        return SEQ_CUT;
    }
    s->code_point = (s->code_point << 6) | (b & 0x3Fu);
    if (--s->pending > 0) return UTF8_MORE;
    const uint32_t cp = s->code_point;
    if (cp < s->min_code_point || (cp >= SURROGATE_FIRST && cp <= SURROGATE_LAST) || cp > CODE_POINT_MAX)
        return SEQ_BAD;
    return static_cast<int32_t>(cp);
}

// Which pages hold a character is a search; the small cache answers the
// handful of characters a file of one language repeats, and counts a
// letter's repeats until it leaves the cache, so each character costs one
// look and one count.
static void add_letters(int64_t held[CODE_PAGES], uint16_t pages, int64_t n)
{
    for (int p = 0; p < CODE_PAGES; p++)
        if (pages >> p & 1) held[p] += n;
}

static uint16_t seen(utf8_scan* s, uint32_t code_point)
{
    const uint32_t slot = code_point % UTF8_CACHE_SIZE;
    if (s->cache_code_point[slot] != code_point) {
        add_letters(s->letters_held, s->cache_pages[slot], s->cache_count[slot]);
        s->cache_code_point[slot] = code_point;
        s->cache_pages[slot] = code_pages_holding(code_point, &s->cache_letter[slot]);
        s->cache_count[slot] = 0;
    }
    if (s->cache_letter[slot]) s->cache_count[slot]++;
    return s->cache_pages[slot];
}

void utf8_scan_bytes(utf8_scan* s, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n && !s->broken; i++) {
        const int32_t r = utf8_step(&s->seq, bytes[i]);
        if (r == SEQ_BAD || r == SEQ_CUT) {
            s->broken = true;
        } else if (r >= 0x80) {
            s->multibyte = true;
            const bool mark = !s->started && static_cast<uint32_t>(r) == BYTE_ORDER_MARK;
            s->started = true;
            if (mark) continue;
            s->pages_all &= seen(s, static_cast<uint32_t>(r));
        } else if (r >= 0) {
            s->started = true;
        }
    }
}

// A file no page holds whole is read in the page that holds most of its
// letters, the first of them in the order on a tie: signs such as the euro
// or a check mark among 437's letters leave a file in 437, where the menu
// has always read it.
code_page utf8_best_page(const utf8_scan* s, bool* holds_all)
{
    *holds_all = s->pages_all != 0;
    for (int p = 0; p < CODE_PAGES && *holds_all; p++)
        if (s->pages_all >> p & 1) return static_cast<code_page>(p);
    int64_t held[CODE_PAGES];
    for (int p = 0; p < CODE_PAGES; p++) held[p] = s->letters_held[p];
    for (int slot = 0; slot < UTF8_CACHE_SIZE; slot++) add_letters(held, s->cache_pages[slot], s->cache_count[slot]);
    int best = 0;
    for (int p = 1; p < CODE_PAGES; p++)
        if (held[p] > held[best]) best = p;
    return static_cast<code_page>(best);
}

bool utf8_all_valid(const utf8_scan* s)
{
    return !s->broken && s->multibyte && s->seq.pending == 0;
}

// The glyphs that every page draws for the bytes 01h-1Fh (such as the arrow
// at 1Ah, the note at 0Dh, the inverse circle at 0Ah) cannot be stored as
// those bytes: the text rules would read them as Ctrl-Z, carriage return or
// line feed, and the console as bell or backspace. They count as missing.
int utf8_char_to_page(code_page page, uint32_t code_point)
{
    if (code_point < 0x80) return static_cast<int>(code_point);
    const int b = code_page_byte(page, code_point);
    return b < FIRST_GLYPH ? UNKNOWN : b;
}

int utf8_char_to_cp437(uint32_t code_point)
{
    return utf8_char_to_page(code_page::cp437, code_point);
}

// The table lookup is a search; a file of frames repeats a handful of
// characters, which the small cache answers.
static uint8_t lookup(utf8_decoder* d, uint32_t code_point)
{
    const uint32_t slot = code_point % UTF8_CACHE_SIZE;
    if (d->cache_code_point[slot] != code_point) {
        d->cache_code_point[slot] = code_point;
        d->cache_byte[slot] = static_cast<uint8_t>(utf8_char_to_page(d->page, code_point));
    }
    return d->cache_byte[slot];
}

// Every byte written stands for at least one byte consumed, at the time it is
// consumed, so out never overtakes in. A sequence cut short is dropped (in a
// file that passed the test that happens only if the file changed since); a
// byte that can start no sequence, and a complete sequence that encodes no
// character, give "?". A byte order mark before the first character is a
// signature of some editors, not text, and is dropped.
static void mark_missing(uint8_t* missing, size_t at)
{
    if (missing) missing[at / 8] = static_cast<uint8_t>(missing[at / 8] | 1u << (at % 8));
}

size_t utf8_to_cp437(utf8_decoder* d, const uint8_t* in, size_t n, uint8_t* out, uint8_t* missing)
{
    size_t written = 0;
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = in[i];
        int32_t r = utf8_step(&d->seq, b);
        if (r == SEQ_CUT) r = utf8_step(&d->seq, b);
        if (r == UTF8_MORE) continue;
        const bool first = !d->started;
        d->started = true;
        if (r == SEQ_BAD) {
            mark_missing(missing, written);
            out[written++] = UNKNOWN;
        } else if (r < 0x80) {
            out[written++] = static_cast<uint8_t>(r);
        } else if (!(first && static_cast<uint32_t>(r) == BYTE_ORDER_MARK)) {
            const uint8_t b = lookup(d, static_cast<uint32_t>(r));
            if (b == UNKNOWN) mark_missing(missing, written);
            out[written++] = b;
        }
    }
    return written;
}

}  // namespace pc
