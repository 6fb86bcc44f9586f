// Code page 437 as the VGA shows it: one Unicode code point per byte.
#pragma once
#include <cstdint>

namespace pc {

extern const uint16_t cp437_unicode[256];      // VGA glyph of each byte, controls and 0x7F included
extern const char cp437_ascii[256];            // close ASCII stand-in of each glyph, for non-UTF-8 terminals
extern const char cp437_dec[256];              // DEC special graphics character of a line or shade glyph, else 0
int cp437_from_unicode(uint32_t code_point);   // the byte showing code_point, or -1 when CP437 lacks it (in codepage.cpp, with the other pages' lookups)
int utf8_encode(uint32_t code_point, char out[4]);  // bytes written

}  // namespace pc
