// The key decoder: terminal bytes in, tagged events out. A key is a PC key
// (a character, or 0 and a scan code); a mouse press names the terminal's
// cell; the terminal's answers to questions come as replies of their own,
// never as keys.
#pragma once
#include <cstdint>

#include "../pc/keyboard.h"

namespace pc {

constexpr int KEY_ESC_WAIT_MS = 25;            // a lone Esc is a key after this much silence

enum class event_kind {
    key,                                       // key: a PC key
    mouse,                                     // key.mouse: a button pressed on the terminal's cell, 1-based
    colour_reply,                              // a palette colour (OSC 4 ... rgb:)
    device_reply,                              // the primary device attributes (CSI ? ... c)
    cursor_report,                             // where the cursor is (CSI row ; col R), in row and col
};

struct term_event {
    event_kind kind;
    bios_key key = {0};
    int row = 0, col = 0;
};

struct key_decoder {
    uint8_t pending[64];                       // bytes of an unfinished sequence or UTF-8 character
    int pending_len;
    bool alt;                                  // an Esc came before the pending one: its sequence is a key with Alt
    bool cursor_question;                      // set by the caller while a cursor position is asked: CSI row ; col R is its answer, not a key
};

void key_decoder_init(key_decoder* d);
int key_feed(key_decoder* d, const uint8_t* in, int len, term_event* out, int out_cap);  // events written
int key_timeout(key_decoder* d, term_event* out, int out_cap);  // no more bytes came: a lone Esc is a key; events written
bool key_pending(const key_decoder* d);        // an unfinished sequence waits for more bytes

}  // namespace pc
