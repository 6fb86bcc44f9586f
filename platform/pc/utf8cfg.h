// UTF-8 configuration files: the test that tells a UTF-8 file from a code
// page 437 one, and the conversion of UTF-8 text to code page 437 bytes. Both
// work on a stream of buffers of any size with a fixed amount of state, so a
// sequence may be split between two buffers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

constexpr int UTF8_CACHE_SIZE = 16;            // recent lookups kept by the converter
constexpr uint8_t UTF8_MISSING = '?';          // the byte written for a character code page 437 lacks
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
};

struct utf8_decoder {                          // state of the conversion over a whole file
    utf8_seq seq = {};
    bool started = false;                      // a character has been converted (a mark before it is dropped)
    uint32_t cache_code_point[UTF8_CACHE_SIZE] = {};  // 0: empty slot (ASCII is never looked up)
    uint8_t cache_byte[UTF8_CACHE_SIZE] = {};
};

int32_t utf8_step(utf8_seq* s, uint8_t b);     // one byte: the code point it completes, UTF8_MORE, or below for bytes that form none
void utf8_scan_bytes(utf8_scan* s, const uint8_t* bytes, size_t n);  // feeds the file's next bytes
bool utf8_all_valid(const utf8_scan* s);       // every byte from 80h up well-formed, one sequence at least, none cut off at the end
size_t utf8_to_cp437(utf8_decoder* d, const uint8_t* in, size_t n, uint8_t* out, uint8_t* missing = nullptr);  // bytes written, at most n; out may be in; missing: bits set for the '?' that stand for a character
int utf8_char_to_cp437(uint32_t code_point);   // the byte a character becomes: its CP437 byte or '?'

}  // namespace pc
