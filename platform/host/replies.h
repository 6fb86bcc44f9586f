// What a terminal sends that is no key: the introducers of its strings and
// sequences in their 7-bit and 8-bit forms, and the reports it answers with.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint8_t C1_CSI = 0x9B;               // CSI in its 8-bit form
constexpr uint8_t C1_ST = 0x9C;                // ST in its 8-bit form, raw or as the UTF-8 of U+009C
constexpr uint8_t C1_OFFSET = 0x40;            // an 8-bit C1 introducer is ESC and the byte this much lower

// A string under way (ESC P, X, ], ^ or _ and what came since): the
// UTF-8 character inside it still lacking bytes, whose 9C is no ST.
struct string_scan {
    uint8_t lead;                              // its first byte
    int left;                                  // continuation bytes it still lacks
};

// What a byte did to a string.
enum class string_step {
    more,                                      // a byte of it: no key, the string goes on
    ended,                                     // its terminator
    cancelled,                                 // CAN or SUB: gone, nothing of it is anything
    cut,                                       // the ESC before this byte was no ST but began a new sequence: the string is over, the byte follows that ESC
};

bool c1_introducer(uint32_t c);                // 8-bit CSI, SS3, DCS, SOS, OSC, PM or APC (a byte, or a character U+0080-U+009F)
bool string_introducer(uint8_t b);             // the byte after ESC that begins a string: DCS, SOS, OSC, PM, APC
string_step string_byte(uint8_t* buf, int* len, int cap, string_scan* scan, uint8_t b);  // b into the string of *len bytes in buf (introducer included; its first cap bytes kept)
bool is_colour_reply(const uint8_t* p, int n);  // the string p (ESC ] ..., without its terminator) is ESC ] 4 ; index ; rgb:...
bool cursor_position(const uint8_t* p, int len, bool asked, int* row, int* col);  // the parameters of CSI ... R are a cursor position report (asked: any; else not what F3 with a modifier sends)

}  // namespace pc
