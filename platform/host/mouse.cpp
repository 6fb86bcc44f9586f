// A press is a key; a release, a move or a button beyond the third is none.
// The wheel turned up or down is the arrow key it stands for (sideways it is
// nothing).
#include "mouse.h"

#include "sequences.h"

namespace pc {

// A mouse report's button byte: bits 0-1 the button (3: released, in the
// X10 form), 4, 8 and 16 Shift, Alt and Ctrl, 32 motion, 64 the wheel (buttons 4-7),
// 128 buttons 8-11.
static constexpr int MOUSE_BUTTON_BITS = 3, MOUSE_RELEASED = 3, MOUSE_MOTION = 32, MOUSE_WHEEL = 64,
                     MOUSE_EXTRA = 128;
static constexpr int X10_OFFSET = 32;          // the X10 form sends button and cell as bytes of 32 and up

static mouse_found report(int cb, int x, int y, bool released, bios_key* k)
{
    if (released || cb < 0 || (cb & (MOUSE_MOTION | MOUSE_EXTRA))) return mouse_found::nothing;
    const int button = cb & MOUSE_BUTTON_BITS;
    if (cb & MOUSE_WHEEL) {
        if (button > 1) return mouse_found::nothing;
        *k = bios_key{KEY_EXTENDED, button == 0 ? SCAN_UP : SCAN_DOWN};
        return mouse_found::key;
    }
    if (button == MOUSE_RELEASED) return mouse_found::nothing;
    const bool valid = x >= 1 && y >= 1 && x <= PARAM_MAX && y <= PARAM_MAX;
    *k = bios_key{KEY_EXTENDED, SCAN_MOUSE,
                  mouse_press{static_cast<int16_t>(valid ? x : 0), static_cast<int16_t>(valid ? y : 0),
                              static_cast<uint8_t>(button)}};
    return mouse_found::press;
}

// Anything else with < than three numbers is no report and no key.
mouse_found mouse_sgr(const uint8_t* p, int n, bios_key* k)
{
    int v[3] = {0, 0, 0};
    int i_v = 0;
    bool digits = false;
    for (int i = 3; i < n - 1; i++) {
        if (p[i] == ';' && digits && i_v < 2) {
            i_v++;
            digits = false;
        } else if (p[i] >= '0' && p[i] <= '9') {
            v[i_v] = v[i_v] > PARAM_MAX ? v[i_v] : v[i_v] * 10 + (p[i] - '0');
            digits = true;
        } else {
            return mouse_found::nothing;
        }
    }
    if (i_v != 2 || !digits) return mouse_found::nothing;
    return report(v[0] > PARAM_MAX ? MOUSE_MOTION : v[0], v[1], v[2], p[n - 1] == 'm', k);
}

mouse_found mouse_x10(const uint8_t* p, bios_key* k)
{
    return report(p[3] - X10_OFFSET, p[4] - X10_OFFSET, p[5] - X10_OFFSET, false, k);
}

}  // namespace pc
