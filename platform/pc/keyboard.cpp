// The PC's keyboard: the BIOS's codes of keys with Alt, and its buffer.
#include "keyboard.h"

#include <cstring>

namespace pc {

static constexpr uint8_t DEL = 127;            // Backspace as most terminals send it

static constexpr uint8_t SCAN_ALT_1 = 120;  // Alt+1..Alt+9, Alt+0 are 120..129
static constexpr uint8_t SCAN_ALT_BACKSPACE = 14, SCAN_ALT_ENTER = 28, SCAN_ALT_TAB = 165;
// Alt with a key that has no Alt code of its own reaches the program as the
// Alt key's own code: a key, which no program gives a function.
static constexpr uint8_t SCAN_ALT = 56;
// The PC's codes of the function keys and of the cursor block with Alt.
static constexpr uint8_t SCAN_ALT_F1 = 104, SCAN_ALT_F11 = 139, SCAN_ALT_F12 = 140;  // Alt+F1..F10 are 104..113
static constexpr uint8_t SCAN_ALT_HOME = 151, SCAN_ALT_UP = 152, SCAN_ALT_PGUP = 153, SCAN_ALT_LEFT = 155;
static constexpr uint8_t SCAN_ALT_RIGHT = 157, SCAN_ALT_END = 159, SCAN_ALT_DOWN = 160, SCAN_ALT_PGDN = 161;
static constexpr uint8_t SCAN_ALT_INS = 162, SCAN_ALT_DEL = 163;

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

// An extended key with Alt: its own Alt code where the PC has one, else the
// Alt key's (Alt+Shift-Tab has none).
uint8_t alt_extended_code(uint8_t scan)
{
    if (scan >= SCAN_F1 && scan < SCAN_F1 + 10) return static_cast<uint8_t>(SCAN_ALT_F1 + scan - SCAN_F1);
    switch (scan) {
    case SCAN_HOME: return SCAN_ALT_HOME;
    case SCAN_UP: return SCAN_ALT_UP;
    case SCAN_PGUP: return SCAN_ALT_PGUP;
    case SCAN_LEFT: return SCAN_ALT_LEFT;
    case SCAN_RIGHT: return SCAN_ALT_RIGHT;
    case SCAN_END: return SCAN_ALT_END;
    case SCAN_DOWN: return SCAN_ALT_DOWN;
    case SCAN_PGDN: return SCAN_ALT_PGDN;
    case SCAN_INS: return SCAN_ALT_INS;
    case SCAN_DEL: return SCAN_ALT_DEL;
    case SCAN_F11: return SCAN_ALT_F11;
    case SCAN_F12: return SCAN_ALT_F12;
    default: return SCAN_ALT;
    }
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
