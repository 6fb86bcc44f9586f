// The PC's keyboard: the BIOS's codes of keys with Alt, and its buffer.
#include "keyboard.h"

#include <cstring>

namespace pc {

static constexpr uint8_t DEL = 127;            // Backspace as most terminals send it

static constexpr uint8_t SCAN_ALT_1 = 120;  // Alt+1..Alt+9, Alt+0 are 120..129
static constexpr uint8_t SCAN_ALT_BACKSPACE = 14, SCAN_ALT_ENTER = 28, SCAN_ALT_TAB = 165;
// The PC's Alt codes: the letter keys by their rows on the keyboard, the
// digits, and the keys of Enter, Backspace and Tab.
uint8_t alt_code(uint8_t b)
{
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t row_start[] = {16, 30, 44};
    if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
    if (b >= '1' && b <= '9') return static_cast<uint8_t>(SCAN_ALT_1 + b - '1');
    if (b == '0') return SCAN_ALT_1 + 9;
    for (int r = 0; r < 3; r++)
        if (const char* at = b ? std::strchr(rows[r], b) : nullptr) return static_cast<uint8_t>(row_start[r] + (at - rows[r]));
    switch (b) {
    case KEY_ENTER: return SCAN_ALT_ENTER;
    case KEY_BACKSPACE: case DEL: return SCAN_ALT_BACKSPACE;
    case KEY_TAB: return SCAN_ALT_TAB;
    default: return SCAN_ALT;
    }
}

// The BIOS's codes of the grey cursor and editing keys and of F1-F12 with
// Shift, Ctrl or Alt (INT 16h's extended codes of the 101-key keyboard).
// Shift with a grey key is the key itself. The BIOS looks at Alt first,
// then Ctrl, then Shift: Ctrl+Shift+Down is Ctrl+Down, Ctrl+Alt+Down
// Alt+Down.
struct modified_key { uint8_t key, shift, ctrl, alt; };
static const modified_key modified_keys[] = {
    {SCAN_HOME, SCAN_HOME, 119, 151},
    {SCAN_UP, SCAN_UP, 141, 152},
    {SCAN_PGUP, SCAN_PGUP, 132, 153},
    {SCAN_LEFT, SCAN_LEFT, 115, 155},
    {SCAN_RIGHT, SCAN_RIGHT, 116, 157},
    {SCAN_END, SCAN_END, 117, 159},
    {SCAN_DOWN, SCAN_DOWN, 145, 160},
    {SCAN_PGDN, SCAN_PGDN, 118, 161},
    {SCAN_INS, SCAN_INS, 146, 162},
    {SCAN_DEL, SCAN_DEL, 147, 163},
    {SCAN_F1, 84, 94, 104},
    {SCAN_F1 + 1, 85, 95, 105},
    {SCAN_F1 + 2, 86, 96, 106},
    {SCAN_F1 + 3, 87, 97, 107},
    {SCAN_F1 + 4, 88, 98, 108},
    {SCAN_F1 + 5, 89, 99, 109},
    {SCAN_F1 + 6, 90, 100, 110},
    {SCAN_F1 + 7, 91, 101, 111},
    {SCAN_F1 + 8, 92, 102, 112},
    {SCAN_F1 + 9, 93, 103, 113},
    {SCAN_F11, 135, 137, 139},
    {SCAN_F12, 136, 138, 140},
};

// An extended key with modifiers: its code from the table; a key outside
// it is itself with Shift alone (Shift-Tab is a key of its own already) and
// has no code with Ctrl or Alt; nor has any key with a modifier the PC's
// keyboard lacks. Without a code the key is the Alt key's.
uint8_t modified_code(uint8_t scan, uint8_t mods)
{
    if (mods == 0) return scan;
    if (mods & MOD_FOREIGN) return SCAN_ALT;
    for (const modified_key& k : modified_keys) {
        if (k.key != scan) continue;
        return mods & MOD_ALT ? k.alt : mods & MOD_CTRL ? k.ctrl : k.shift;
    }
    return mods == MOD_SHIFT ? scan : SCAN_ALT;
}

// An extended key with Alt: its own Alt code where the PC has one, else the
// Alt key's (Alt+Shift-Tab has none).
uint8_t alt_extended_code(uint8_t scan)
{
    return modified_code(scan, MOD_ALT);
}

// The key queue is the BIOS keyboard buffer: room for 15 keys, each kept as
// its byte and scan code, so an extended key takes one place like any other.
// A key that finds it full is dropped, so that keys held down never pile up
// behind a program that is busy. Here alone a key becomes bytes: getch
// returns an extended key as 0 and then its scan code; the key leaves the
// buffer with the 0, and the scan code waits apart for the next call.
// A mouse press keeps its cell with its key, so that presses queued behind
// other keys each keep their own.
static bios_key buffer[KEY_BUFFER_KEYS] = {};
static int buffer_head = 0, buffer_keys = 0;
static int held_scan = -1;
mouse_press mouse_last = {0, 0, MOUSE_LEFT};

bool key_queue_push(const bios_key& k)
{
    if (buffer_keys == KEY_BUFFER_KEYS) return false;
    buffer[(buffer_head + buffer_keys) % KEY_BUFFER_KEYS] = k;
    buffer_keys++;
    return true;
}

int key_queue_len()
{
    int n = held_scan >= 0 ? 1 : 0;
    for (int i = 0; i < buffer_keys; i++) n += buffer[(buffer_head + i) % KEY_BUFFER_KEYS].ch == KEY_EXTENDED ? 2 : 1;
    return n;
}

int key_queue_room()
{
    return KEY_BUFFER_KEYS - buffer_keys;
}

uint8_t key_queue_pop()
{
    if (held_scan >= 0) {
        const auto scan = static_cast<uint8_t>(held_scan);
        held_scan = -1;
        return scan;
    }
    if (buffer_keys == 0) return 0;
    const bios_key k = buffer[buffer_head];
    buffer_head = (buffer_head + 1) % KEY_BUFFER_KEYS;
    buffer_keys--;
    if (k.ch == KEY_EXTENDED) held_scan = k.scan;
    if (k.ch == KEY_EXTENDED && k.scan == SCAN_MOUSE) mouse_last = k.mouse;
    return k.ch;
}

void key_queue_clear()
{
    buffer_head = 0;
    buffer_keys = 0;
    held_scan = -1;
    mouse_last = mouse_press{0, 0, MOUSE_LEFT};
}

}  // namespace pc
