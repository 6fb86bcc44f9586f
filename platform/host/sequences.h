// What terminals send for the PC's keys, sequence by sequence.
#pragma once
#include <cstdint>

namespace pc {

// Terminals write a numeric parameter with any number of digits; a key's is
// never this large, and reading on would overflow.
constexpr int PARAM_MAX = 9999;

// A key as a sequence names it: its scan code (0 for none) and the
// modifiers (MOD_ bits) that the form itself stands for.
struct dialect_key { uint8_t scan; uint8_t mods; };

dialect_key letter_key(uint8_t final, bool ss3);  // the key of CSI (or SS3) and this final byte
dialect_key tilde_key(int n);                  // the key of CSI n ~ (rxvt: $ ^ @)
uint8_t rxvt_mods(uint8_t final);              // the modifiers rxvt's last byte of a "~" key stands for: $ ^ @
uint8_t xterm_mods(int m);                     // xterm's modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8 ...) as MOD_ bits
int keypad_char(uint8_t final);                // the character of a keypad key in application mode (SS3 final); -1 for none
int key_params(const uint8_t* p, int len, int* v, int cap);  // the numeric parameters (empty ones 0), at most cap kept: how many; -1 for none of a key

}  // namespace pc
