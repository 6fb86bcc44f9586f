// The keys of the terminals' dialects: the final byte of a CSI or SS3
// sequence, the number of a VT220 "~" code, the keypad in application mode.
#include "sequences.h"

#include "../pc/keyboard.h"

namespace pc {

// Final byte of a CSI or SS3 sequence to a scan code; 0 for none.
uint8_t letter_key(uint8_t final)
{
    switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P': return SCAN_F1;
    case 'Q': return SCAN_F1 + 1;
    case 'R': return SCAN_F1 + 2;
    case 'S': return SCAN_F1 + 3;
    case 'Z': return SCAN_BACKTAB;
    default: return 0;
    }
}

// VT220 "ESC [ n ~" codes; rxvt uses 7 and 8 for Home and End, and ends
// the code with $, ^ or @ instead of ~ for Shift, Ctrl or both.
uint8_t tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return SCAN_HOME;
    case 2: return SCAN_INS;
    case 3: return SCAN_DEL;
    case 4: case 8: return SCAN_END;
    case 5: return SCAN_PGUP;
    case 6: return SCAN_PGDN;
    case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(SCAN_F1 + n - 11);
    case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(SCAN_F1 + 5 + n - 17);
    case 23: return SCAN_F11;
    case 24: return SCAN_F12;
    default: return 0;
    }
}

// Keypad keys in application mode (ESC O p .. ESC O y and friends) are the
// characters printed on them.
int keypad_char(uint8_t final)
{
    if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
    switch (final) {
    case 'M': return KEY_ENTER;
    case 'j': return '*';
    case 'k': return '+';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return -1;
    }
}

// First numeric parameter of a CSI sequence, 0 when absent, -1 when larger
// than any key's.
int first_param(const uint8_t* p, int len)
{
    int n = 0;
    for (int i = 0; i < len && p[i] >= '0' && p[i] <= '9'; i++) {
        n = n * 10 + (p[i] - '0');
        if (n > PARAM_MAX) return -1;
    }
    return n;
}

}  // namespace pc
