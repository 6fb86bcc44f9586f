// The keys of the terminals' dialects: the final byte of a CSI or SS3
// sequence, the number of a VT220 "~" code, the modifier parameters of
// xterm and the last bytes of rxvt, the keypad in application mode.
#include "sequences.h"

#include "../pc/keyboard.h"

namespace pc {

// Final byte of a CSI or SS3 sequence to a key. rxvt sends the arrows with
// Shift as CSI a..d and with Ctrl as SS3 a..d; but CSI c is also the device
// attributes question, which a line that echoes sends back, so it is no key
// (Shift+Right is lost there). Shift-Tab is CSI Z alone.
dialect_key letter_key(uint8_t final, bool ss3)
{
    const uint8_t lower = ss3 ? MOD_CTRL : MOD_SHIFT;
    switch (final) {
    case 'A': return {SCAN_UP, 0};
    case 'B': return {SCAN_DOWN, 0};
    case 'C': return {SCAN_RIGHT, 0};
    case 'D': return {SCAN_LEFT, 0};
    case 'a': return {SCAN_UP, lower};
    case 'b': return {SCAN_DOWN, lower};
    case 'c': return {ss3 ? SCAN_RIGHT : uint8_t{0}, lower};
    case 'd': return {SCAN_LEFT, lower};
    case 'H': return {SCAN_HOME, 0};
    case 'F': return {SCAN_END, 0};
    case 'P': return {SCAN_F1, 0};
    case 'Q': return {SCAN_F1 + 1, 0};
    case 'R': return {SCAN_F1 + 2, 0};
    case 'S': return {SCAN_F1 + 3, 0};
    case 'Z': return {ss3 ? uint8_t{0} : SCAN_BACKTAB, 0};
    default: return {0, 0};
    }
}

// VT220 "ESC [ n ~" codes; rxvt uses 7 and 8 for Home and End. rxvt and
// the Linux console send Shift+F1 and Shift+F2 as F11 and F12 (23, 24),
// Shift+F3..F10 as F13..F20 (25, 26, 28, 29, 31..34).
dialect_key tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return {SCAN_HOME, 0};
    case 2: return {SCAN_INS, 0};
    case 3: return {SCAN_DEL, 0};
    case 4: case 8: return {SCAN_END, 0};
    case 5: return {SCAN_PGUP, 0};
    case 6: return {SCAN_PGDN, 0};
    case 11: case 12: case 13: case 14: case 15: return {static_cast<uint8_t>(SCAN_F1 + n - 11), 0};
    case 17: case 18: case 19: case 20: case 21: return {static_cast<uint8_t>(SCAN_F1 + 5 + n - 17), 0};
    case 23: return {SCAN_F11, 0};
    case 24: return {SCAN_F12, 0};
    case 25: case 26: return {static_cast<uint8_t>(SCAN_F1 + 2 + n - 25), MOD_SHIFT};
    case 28: case 29: return {static_cast<uint8_t>(SCAN_F1 + 4 + n - 28), MOD_SHIFT};
    case 31: case 32: case 33: case 34: return {static_cast<uint8_t>(SCAN_F1 + 6 + n - 31), MOD_SHIFT};
    default: return {0, 0};
    }
}

// rxvt ends a "~" code with $, ^ or @ instead for Shift, Ctrl or both.
uint8_t rxvt_mods(uint8_t final)
{
    switch (final) {
    case '$': return MOD_SHIFT;
    case '^': return MOD_CTRL;
    case '@': return MOD_CTRL | MOD_SHIFT;
    default: return 0;
    }
}

// xterm's parameter is 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8 (kitty:
// Super 8, and more above); 1 or none is no modifier. Meta, Super and the
// rest are keys the PC's keyboard does not have.
uint8_t xterm_mods(int m)
{
    if (m <= 1) return 0;
    const int bits = m - 1;
    return static_cast<uint8_t>((bits & (MOD_SHIFT | MOD_ALT | MOD_CTRL)) | (bits > 7 ? MOD_FOREIGN : 0));
}

// Keypad keys in application mode (ESC O p .. ESC O y and friends) are the
// characters printed on them, as the PC's keypad gives them with Num Lock
// on; the separator (ESC O l) is the decimal key of a comma layout.
int keypad_char(uint8_t final)
{
    if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
    switch (final) {
    case 'M': return KEY_ENTER;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return -1;
    }
}

// The numeric parameters of a CSI or SS3 sequence, separated by ';', an
// empty one 0: how many there are, the first cap of them in v; -1 when one
// is larger than any key's or a byte is no digit.
int key_params(const uint8_t* p, int len, int* v, int cap)
{
    if (len == 0) return 0;
    int count = 0, n = 0;
    for (int i = 0; i <= len; i++) {
        if (i == len || p[i] == ';') {
            if (count < cap) v[count] = n;
            count++;
            n = 0;
        } else if (p[i] >= '0' && p[i] <= '9') {
            n = n * 10 + (p[i] - '0');
            if (n > PARAM_MAX) return -1;
        } else {
            return -1;
        }
    }
    return count;
}

}  // namespace pc
