// The terminal's mouse reports (the SGR form and the X10 form), read into
// what the PC gets of them: a press on a cell, the wheel as an arrow key, or
// nothing. Pure: bytes in, a key out.
#pragma once
#include <cstdint>

#include "../pc/keyboard.h"

namespace pc {

enum class mouse_found { nothing, key, press };

mouse_found mouse_sgr(const uint8_t* seq, int len, bios_key* k);  // ESC [ < button ; column ; row M (m: a release)
mouse_found mouse_x10(const uint8_t* seq, bios_key* k);           // ESC [ M and three bytes: button, column, row

}  // namespace pc
