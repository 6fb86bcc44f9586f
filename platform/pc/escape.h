// Text for messages: names and lines written so that the terminal shows
// them and obeys nothing in them.
#pragma once
#include <cstddef>
#include <string>

namespace pc {

std::string shown_text(const char* s, size_t limit, bool cp437);  // s for a message: controls, C1, broken UTF-8, quote and backslash escaped; cp437: bytes from 80h up as their glyphs

}  // namespace pc
