// The key decoder: terminal bytes in, tagged events out. A key is a PC key
// (a character, or 0 and a scan code); a mouse press names the terminal's
// cell; the terminal's answers to questions come as replies of their own,
// never as keys.
#pragma once
#include <cstdint>

#include "../pc/keyboard.h"
#include "replies.h"

namespace pc {

constexpr int KEY_ESC_WAIT_MS = 25;            // a lone Esc is a key after this much silence
constexpr uint8_t KEY_CTRL_L = 12;             // Ctrl-L: a PC key, and on terminals the request to draw the screen again

enum class event_kind : uint8_t {
    key,                                       // key: a PC key
    mouse,                                     // key.mouse: a button pressed on the terminal's cell, 1-based
    colour_reply,                              // a palette colour (OSC 4 ... rgb:)
    device_reply,                              // the primary device attributes (CSI ? ... c)
    cursor_report,                             // where the cursor is (CSI row ; col R), in row and col
};

struct term_event {
    event_kind kind;
    bios_key key = {0};
    int16_t row = 0, col = 0;
};

struct key_decoder {
    uint8_t pending[64];                       // bytes of an unfinished sequence or UTF-8 character
    int pending_len;
    bool alt;                                  // an Esc came before the pending one: its sequence is a key with Alt
    bool eight_bit;                            // the pending sequence began with an 8-bit C1 introducer, not ESC
    string_scan string;                        // in a string: the UTF-8 character under way
    bool cursor_question;                      // set by the caller while a cursor position is asked: CSI row ; col R is its answer, not a key
};

// What waits for more bytes, for the silence after which it is given up:
// a lone Esc (or a UTF-8 character) is a key soon; a sequence or string
// under way is the terminal's and gets a longer patience.
enum class key_wait { none, key, sequence };

void key_decoder_init(key_decoder* d);
int key_feed(key_decoder* d, const uint8_t* in, int len, term_event* out, int out_cap);  // events written
int key_timeout(key_decoder* d, term_event* out, int out_cap);  // no more bytes came: a lone Esc is a key; events written
bool key_pending(const key_decoder* d);        // an unfinished sequence waits for more bytes
key_wait key_waiting(const key_decoder* d);    // what the pending bytes are: how patient the silence after them must be
bool key_may_be_reply(const key_decoder* d);   // what waits may begin a terminal's reply (ESC, ESC [, ESC [ ?, ESC ]): worth a longer wait
bool key_reply_goes_on(const key_decoder* d, uint8_t next);  // with next after what waits, it may still be a reply

}  // namespace pc
