// What terminals send for the PC's keys, sequence by sequence.
#pragma once
#include <cstdint>

namespace pc {

// Terminals write a numeric parameter with any number of digits; a key's is
// never this large, and reading on would overflow.
constexpr int PARAM_MAX = 9999;

uint8_t letter_key(uint8_t final);             // scan code of CSI or SS3 and this final byte; 0 for none
uint8_t tilde_key(int n);                      // scan code of CSI n ~ (rxvt: $ ^ @); 0 for none
int keypad_char(uint8_t final);                // the character of a keypad key in application mode (SS3 final); -1 for none
int first_param(const uint8_t* p, int len);    // the first numeric parameter, 0 when absent, -1 when larger than PARAM_MAX

}  // namespace pc
