// Text for messages: names and lines written so that the terminal shows
// them and obeys nothing in them.
#pragma once
#include <cstddef>
#include <string>

namespace pc {

std::string shown_text(const char* s, size_t limit, bool glyphs);  // s for a message: controls, C1, broken UTF-8, quote and backslash escaped; glyphs: bytes from 80h up as the loaded code page's glyphs

}  // namespace pc
