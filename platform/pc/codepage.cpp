// The character generator's code pages. The glyphs of each page's upper half
// come from the generated tables (codepage_tables.cpp); the lower half, with
// the pictures of the control codes, is 437's in every page, as the VGA's
// national fonts draw it.
#include "codepage.h"

#include <algorithm>

#include "cp437.h"

namespace pc {

static constexpr uint32_t NO_GLYPH = 0xFFFD;   // what a byte the page leaves undefined shows
static constexpr uint8_t FIRST_GLYPH = 0x20;   // bytes below are the file's and the console's controls
static constexpr uint8_t UPPER = 0x80;

char_generator chargen = {code_page::cp437, cp437_unicode, cp437_ascii, cp437_dec};

// The glyphs of a page other than 437, built when it is loaded: 437 stays
// in its own tables, so a 437 screen costs nothing to load.
static struct {
    uint16_t unicode[256];
    char ascii[256];
    char dec[256];
} loaded;

static const code_page_table& table(code_page page)
{
    return code_page_tables[static_cast<int>(page)];
}

// On a terminal without UTF-8 a glyph 437 also has shows as 437's does
// (frames and shades as lines, accented letters as their letter); another
// accented letter as the ASCII letter it is based on, anything else as "?",
// never as a byte from 80h up, which such a terminal may take for a control.
void chargen_load(code_page page)
{
    chargen.page = page;
    if (page == code_page::cp437) {
        chargen.unicode = cp437_unicode;
        chargen.ascii = cp437_ascii;
        chargen.dec = cp437_dec;
        return;
    }
    const code_page_table& t = table(page);
    for (int b = 0; b < 256; b++) {
        if (b < UPPER) {
            loaded.unicode[b] = cp437_unicode[b];
            loaded.ascii[b] = cp437_ascii[b];
            loaded.dec[b] = cp437_dec[b];
            continue;
        }
        const uint16_t u = t.unicode[b - UPPER];
        const int same = u != 0 ? code_page_byte(code_page::cp437, u) : -1;
        loaded.unicode[b] = static_cast<uint16_t>(u != 0 ? u : NO_GLYPH);
        loaded.ascii[b] = same > 0 ? cp437_ascii[same] : t.ascii[b - UPPER] != 0 ? t.ascii[b - UPPER] : '?';
        loaded.dec[b] = same > 0 ? cp437_dec[same] : 0;
    }
    chargen.unicode = loaded.unicode;
    chargen.ascii = loaded.ascii;
    chargen.dec = loaded.dec;
}

// Code page 437 keeps the letters and the case the menu always had: its
// accented letters are letters of their own, without case.
bool chargen_letter(uint8_t b)
{
    if (b < UPPER) return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    if (chargen.page == code_page::cp437) return b <= 0x9A || (b >= 0xA0 && b <= 0xA5);
    const int i = b - UPPER;
    return (table(chargen.page).letter_bits[i / 32] >> (i % 32) & 1u) != 0;
}

uint8_t chargen_small(uint8_t b)
{
    if (b < UPPER) return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b - 'A' + 'a') : b;
    if (chargen.page == code_page::cp437) return b;
    return table(chargen.page).small[b - UPPER];
}

int code_page_number(code_page page)
{
    return table(page).number;
}

static bool prefix(const char* s, const char* p, const char** rest)
{
    for (; *p; s++, p++)
        if ((*s | 0x20) != *p) return false;
    *rest = s;
    return true;
}

bool code_page_named(const char* name, code_page* page)
{
    if (name == nullptr) return false;
    const char* digits = name;
    if (!prefix(name, "cp", &digits) && !prefix(name, "ibm", &digits)) digits = name;
    int number = 0;
    const char* d = digits;
    for (; *d >= '0' && *d <= '9' && number < 100000; d++) number = number * 10 + (*d - '0');
    if (d == digits || *d != '\0') return false;
    for (int i = 0; i < CODE_PAGES; i++)
        if (code_page_tables[i].number == number) {
            *page = static_cast<code_page>(i);
            return true;
        }
    return false;
}

static const code_page_entry* entry_of(uint32_t code_point)
{
    const code_page_entry* end = code_page_index + CODE_PAGE_INDEX_SIZE;
    const code_page_entry* e = std::lower_bound(code_page_index, end, code_point,
        [](const code_page_entry& x, uint32_t c) { return x.code_point < c; });
    return e != end && e->code_point == code_point ? e : nullptr;
}

// The lower half's pictures (the arrows, the card suits, the house at 7Fh)
// are every page's.
static int lower_glyph(uint32_t code_point)
{
    for (int b = 0x01; b < UPPER; b++)
        if ((b < FIRST_GLYPH || b == 0x7F) && cp437_unicode[b] == code_point) return b;
    return -1;
}

int code_page_byte(code_page page, uint32_t code_point)
{
    // ASCII is the lower half of every page, controls included, so a tab
    // read from a UTF-8 file stays byte 9.
    if (code_point < UPPER) return static_cast<int>(code_point);
    const code_page_entry* e = entry_of(code_point);
    if (e != nullptr && e->byte[static_cast<int>(page)] != 0) return e->byte[static_cast<int>(page)];
    return lower_glyph(code_point);
}

uint16_t code_pages_holding(uint32_t code_point, bool* letter)
{
    *letter = false;
    if (code_point < UPPER || lower_glyph(code_point) >= FIRST_GLYPH) return PAGES_ALL;
    const code_page_entry* e = entry_of(code_point);
    if (e != nullptr) *letter = e->letter;
    uint16_t pages = 0;
    if (e != nullptr)
        for (int i = 0; i < CODE_PAGES; i++)
            if (e->byte[i] != 0) pages = static_cast<uint16_t>(pages | 1u << i);
    return pages;
}

// The generated index knows 437's characters, with the other names fonts
// give some of its glyphs (beta for the sharp s, mu for the micro sign).
int cp437_from_unicode(uint32_t code_point)
{
    return code_page_byte(code_page::cp437, code_point);
}

}  // namespace pc
