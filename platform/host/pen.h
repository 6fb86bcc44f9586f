// The pen a PC attribute is drawn with on the terminal, and the SGR that sets it.
#pragma once
#include <cstdint>
#include <string>

#include "../pc/console.h"
#include "placement.h"

namespace pc {

extern const uint8_t pc_xterm256[16];          // 256-colour index nearest each PC colour's VGA levels

// Under NO_COLOR a cell is drawn plain or in reverse video, decided by its
// background alone (so the blanks and the letters of a bar look alike):
// backgrounds 4-7, red, magenta, brown and light grey, are where the PC puts
// bars and inverse text (70h is the monochrome adapter's own reverse video,
// and the menu's highlight bar is brown); 0-3, black, blue, green and cyan,
// are the plain backgrounds of screens and windows.
constexpr int LOOK_PLAIN = 0, LOOK_REVERSE = 1;
constexpr uint8_t ATTR_BG_RED = 0x40;

// What the terminal is told to draw a cell's attribute with.
inline int pen_of(int attr, const term_caps& caps)
{
    if (caps.colors == colour_mode::none) return (attr & ATTR_BG_RED) ? LOOK_REVERSE : LOOK_PLAIN;
    return attr;
}

// The part of a pen that shows in a blank.
inline int pen_background(int pen, const term_caps& caps)
{
    return caps.colors == colour_mode::none ? pen : pen & ATTR_BG;
}

void put_pen(int from, int to, const term_caps& caps, std::string& out);  // the shortest SGR from pen from (-1: unknown) to to

}  // namespace pc
