// Text for messages: names and lines written so that the terminal shows
// them and obeys nothing in them.
#pragma once
#include <cstddef>
#include <string>

namespace pc {

bool locale_utf8();                            // the locale's character set, as LC_ALL, LC_CTYPE or LANG names it, is UTF-8
std::string shown_text(const char* s, size_t limit, bool glyphs, bool utf8_out);  // s for a message: controls, C1, broken UTF-8, quote and backslash escaped; for utf8_out non-ASCII as UTF-8 (glyphs: bytes from 80h up as the loaded code page's glyphs), else escaped

}  // namespace pc
