// What a terminal sends that is no key. Pure.
#include "replies.h"

#include <cstring>

#include "sequences.h"

namespace pc {

static constexpr uint8_t ESC = 27;
static constexpr uint8_t BEL = 7;              // ends an OSC string, like ST (ESC \)
static constexpr uint8_t CAN = 0x18, SUB = 0x1A;  // cancel a string under way

static constexpr int MODIFIER_MIN = 2, MODIFIER_MAX = 16;  // the modifier parameter of a key with Shift, Alt, Ctrl, Meta

// CSI, SS3, and the strings DCS, SOS, OSC, PM and APC have 8-bit forms,
// the C1 codes ESC [ and so on stand for; terminals send them so in an 8-bit
// locale, raw, or in a UTF-8 one as the characters U+0080-U+009F. No key is
// one of these: they begin what the 7-bit forms begin.
bool c1_introducer(uint32_t c)
{
    return c == C1_CSI || c == 0x8F || c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F;
}

bool string_introducer(uint8_t b)
{
    return b == 'P' || b == 'X' || b == ']' || b == '^' || b == '_';
}

static int utf8_lead_length(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A byte of a string: OSC (ESC ]), such as a reply about a palette colour,
// DCS (ESC P), SOS (ESC X), PM (ESC ^) or APC (ESC _). It runs to ST (ESC \,
// or 9C, raw or as UTF-8), an OSC also to BEL; CAN and SUB cancel it. None of
// its bytes is a key, whatever it holds: controls, UTF-8, other bytes. Only
// its first bytes are kept, to tell what it answers. An ESC inside it is kept
// as the last byte until the next one shows whether it was ST.
string_step string_byte(uint8_t* buf, int* len, int cap, string_scan* scan, uint8_t b)
{
    if (buf[*len - 1] == ESC) {
        --*len;
        return b == '\\' ? string_step::ended : string_step::cut;
    }
    if (scan->left > 0 && (b & 0xC0) == 0x80) {
        // A continuation byte: 9C here is part of a character, and ST only
        // as the character U+009C.
        if (--scan->left == 0 && scan->lead == 0xC2 && b == C1_ST) return string_step::ended;
    } else {
        scan->left = 0;
        if (b == C1_ST || (b == BEL && buf[1] == ']')) return string_step::ended;
        if (b == CAN || b == SUB) return string_step::cancelled;
        if (utf8_lead_length(b) > 0) {
            scan->lead = b;
            scan->left = utf8_lead_length(b) - 1;
        }
    }
    if (b == ESC || b >= 0x20) {
        if (*len < cap) buf[(*len)++] = b;
        else if (b == ESC) buf[cap - 1] = b;  // a long string: its end still has to be found
    }
    return string_step::more;
}

// ESC ] 4 ; index ; rgb:...: the colour of a palette entry, as the terminal
// answers a question about it. p and n: the string without its terminator.
bool is_colour_reply(const uint8_t* p, int n)
{
    if (n < 4 || p[2] != '4' || p[3] != ';') return false;
    int i = 4;
    while (i < n && p[i] >= '0' && p[i] <= '9') i++;
    return i > 4 && n - i >= 5 && std::memcmp(p + i, ";rgb:", 5) == 0;
}

// CSI row ; column R answers where the cursor is. F3 with a modifier has the
// same form with row 1 (CSI 1 ; 5 R is Ctrl-F3), and stays that key; any
// other row and column are a report, never a key. p and len: the parameters.
bool cursor_position(const uint8_t* p, int len, bool asked, int* row, int* col)
{
    int v[2] = {0, 0};
    if (key_params(p, len, v, 2) != 2 || v[0] == 0 || v[1] == 0) return false;  // rows and columns count from 1
    if (!asked && v[0] == 1 && v[1] >= MODIFIER_MIN && v[1] <= MODIFIER_MAX) return false;
    *row = v[0];
    *col = v[1];
    return true;
}

}  // namespace pc
