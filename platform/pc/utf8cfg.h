// UTF-8 configuration files: the test that tells a UTF-8 file from one in a
// code page, with the code pages that hold its characters, and the conversion
// of UTF-8 text to a code page's bytes. Both
// work on a stream of buffers of any size with a fixed amount of state, so a
// sequence may be split between two buffers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codepage.h"

namespace pc {

constexpr int UTF8_CACHE_SIZE = 16;            // recent lookups kept by the converter
constexpr uint8_t UTF8_MISSING = '?';          // the byte written for a character the code page lacks
constexpr int32_t UTF8_MORE = -1;              // utf8_step: the sequence goes on (below it: no character)

struct utf8_seq {                              // a multi-byte sequence under way
    uint32_t code_point = 0;                   // bits gathered so far
    uint32_t min_code_point = 0;               // smallest value its length may encode
    uint8_t pending = 0;                       // continuation bytes still expected
};

struct utf8_scan {                             // state of the test over a whole file
    utf8_seq seq = {};
    bool broken = false;                       // a byte from 80h up outside a well-formed sequence
    bool multibyte = false;                    // a well-formed sequence of 2 to 4 bytes seen
    bool started = false;                      // a character seen (a mark before it is no text)
    uint16_t pages_all = PAGES_ALL;            // the pages that hold every character seen
    int64_t letters_held[CODE_PAGES] = {};     // letters from 80h up each page holds
    uint32_t cache_code_point[UTF8_CACHE_SIZE] = {};  // 0: empty slot
    uint16_t cache_pages[UTF8_CACHE_SIZE] = {};
    bool cache_letter[UTF8_CACHE_SIZE] = {};
    int64_t cache_count[UTF8_CACHE_SIZE] = {}; // letters seen in the slot, not yet in letters_held
};

struct utf8_decoder {                          // state of the conversion over a whole file
    code_page page = code_page::cp437;         // the page converted to
    utf8_seq seq = {};
    bool started = false;                      // a character has been converted (a mark before it is dropped)
    uint32_t cache_code_point[UTF8_CACHE_SIZE] = {};  // 0: empty slot (ASCII is never looked up)
    uint8_t cache_byte[UTF8_CACHE_SIZE] = {};
};

int32_t utf8_step(utf8_seq* s, uint8_t b);     // one byte: the code point it completes, UTF8_MORE, or below for bytes that form none
void utf8_scan_bytes(utf8_scan* s, const uint8_t* bytes, size_t n);  // feeds the file's next bytes
bool utf8_all_valid(const utf8_scan* s);       // every byte from 80h up well-formed, one sequence at least, none cut off at the end
code_page utf8_best_page(const utf8_scan* s, bool* holds_all);  // the first page holding every character, else the one holding most letters
size_t utf8_to_cp437(utf8_decoder* d, const uint8_t* in, size_t n, uint8_t* out, uint8_t* missing = nullptr);  // into d->page: bytes written, at most n; out may be in; missing: bits set for the '?' that stand for a character
int utf8_char_to_cp437(uint32_t code_point);   // the byte a character becomes: its CP437 byte or '?'
int utf8_char_to_page(code_page page, uint32_t code_point);  // the byte a character becomes in page, or '?'

}  // namespace pc
