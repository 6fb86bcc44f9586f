// The VGA's character generator: the code page whose glyphs the screen shows
// and whose bytes the keyboard types. Code page 437 is loaded at power-on;
// the pages of DOS's national versions keep 437's frames, lines, shades and
// its lower half, only their letters and signs differ.
#pragma once
#include <cstdint>

namespace pc {

// In the order a UTF-8 file's characters are tried in.
enum class code_page : uint8_t { cp437, cp850, cp858, cp852, cp857, cp775, cp866, cp1125, cp855, cp737, cp862,
                                 cp860, cp861, cp863, cp865 };
constexpr int CODE_PAGES = 15;
constexpr int CODE_PAGE_INDEX_SIZE = 446;     // characters the pages hold from 80h up, with their other names
constexpr uint16_t PAGES_ALL = (1u << CODE_PAGES) - 1;  // a set of pages: bit i for page i of the order

struct code_page_table {                       // one page's upper half, bytes 80h-FFh
    uint16_t number;                           // 437, 850 ...
    uint16_t unicode[128];                     // glyph of each byte, 0 for none
    uint8_t small[128];                        // the byte of its small letter in the page, else itself
    uint32_t letter_bits[4];                   // a bit for each byte that is a letter
    char ascii[128];                           // ASCII letter an accented letter is based on, else 0
};
struct code_page_entry {                       // a character, and the byte each page shows it as (0: none)
    uint16_t code_point;
    bool letter;
    uint8_t byte[CODE_PAGES];
};
extern const code_page_table code_page_tables[CODE_PAGES];  // generated, in the order of code_page
extern const code_page_entry code_page_index[CODE_PAGE_INDEX_SIZE];  // generated, by code point

struct char_generator {                        // the page loaded and its glyphs, each of the 256 bytes
    code_page page = code_page::cp437;
    const uint16_t* unicode;                   // the picture drawn
    const char* ascii;                         // close ASCII stand-in, '?' for none, for non-UTF-8 terminals
    const char* dec;                           // DEC special graphics character of a line or shade, else 0
};
extern char_generator chargen;

void chargen_load(code_page page);             // the glyphs of page drawn from now on
bool chargen_letter(uint8_t b);                // a letter of the loaded page (ASCII a-z, A-Z included)
uint8_t chargen_small(uint8_t b);              // its small letter in the loaded page, for a letter's key
int code_page_number(code_page page);          // 437, 850 ...
bool code_page_named(const char* name, code_page* page);  // "866", "cp866", "IBM866", case-blind
int code_page_byte(code_page page, uint32_t code_point);  // the byte showing code_point, or -1 when page lacks it
uint16_t code_pages_holding(uint32_t code_point, bool* letter);  // the pages showing it at a byte from 20h up; letter: it is one

}  // namespace pc
