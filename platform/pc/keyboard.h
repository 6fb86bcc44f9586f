// The PC's keyboard as the program sees it: keys as a character, or 0 and a
// scan code, kept in the BIOS keyboard buffer that getch and kbhit read them
// from as bytes.
#pragma once
#include <cstdint>

namespace pc {

// Key bytes as getch delivers them; an extended key is KEY_EXTENDED followed by its scan code.
constexpr uint8_t KEY_EXTENDED = 0;
constexpr uint8_t KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 13, KEY_ESC = 27;
// Scan codes of the extended keys.
constexpr uint8_t SCAN_BACKTAB = 15, SCAN_F1 = 59;          // F1..F10 are 59..68
constexpr uint8_t SCAN_HOME = 71, SCAN_UP = 72, SCAN_PGUP = 73, SCAN_LEFT = 75, SCAN_RIGHT = 77;
constexpr uint8_t SCAN_END = 79, SCAN_DOWN = 80, SCAN_PGDN = 81, SCAN_INS = 82, SCAN_DEL = 83;
constexpr uint8_t SCAN_F11 = 133, SCAN_F12 = 134;
constexpr uint8_t SCAN_CTRL_2 = 3;             // Ctrl-2 (Ctrl-@, Ctrl-Space): the NUL key
// Alt with a key that has no Alt code of its own reaches the program as the
// Alt key's own code, as does any combination without a code: a key, which
// no program gives a function.
constexpr uint8_t SCAN_ALT = 56;
// No PC key has this code: a mouse button pressed, whose cell mouse_last gives once getch has given the key.
constexpr uint8_t SCAN_MOUSE = 240;
constexpr uint8_t MOUSE_LEFT = 0, MOUSE_MIDDLE = 1, MOUSE_RIGHT = 2;  // mouse_press::button

constexpr int KEY_BUFFER_KEYS = 15;            // keys the BIOS keyboard buffer holds; more are dropped until there is room

// A press of a mouse button (a touch on a touch screen): the cell, 1-based
// (0, 0: a cell outside the screen), and a MOUSE_ button.
struct mouse_press { int16_t x, y; uint8_t button; };

// One key as the keyboard buffer holds it: a character (scan 0), or
// KEY_EXTENDED and a scan code; a SCAN_MOUSE key carries its press.
struct bios_key { uint8_t ch; uint8_t scan = 0; mouse_press mouse = {0, 0, MOUSE_LEFT}; };

extern mouse_press mouse_last;                 // the press of the SCAN_MOUSE key getch gave last

// Shift, Ctrl and Alt held with a key (any together), as key_mods bits.
constexpr uint8_t MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4;
// A key the PC's keyboard does not have held with it (Meta, Super ...): no
// combination with it has a code.
constexpr uint8_t MOD_FOREIGN = 8;

uint8_t alt_code(uint8_t ch);                  // scan code of Alt with the key of character ch: its own, else the Alt key's
uint8_t alt_extended_code(uint8_t scan);       // scan code of Alt with an extended key: its own, else the Alt key's
uint8_t modified_code(uint8_t scan, uint8_t mods);  // scan code of an extended key with MOD_ bits held: its own, else the Alt key's

bool key_queue_push(const bios_key& k);        // one key (a press with its screen cell); false when full and dropped
int key_queue_len();                           // bytes getch can still take: two for an extended key
int key_queue_room();                          // keys the buffer can still take
uint8_t key_queue_pop();                       // getch's next byte; caller checks key_queue_len() first
void key_queue_clear();                        // the buffer emptied, as at power-on

}  // namespace pc
