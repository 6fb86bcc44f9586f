// Key decoding: terminal bytes in, PC key bytes out (0 and a scan code for
// extended keys), plus the keyboard buffer that getch/kbhit read.
#pragma once
#include <cstdint>

namespace pc {

constexpr int KEY_ESC_WAIT_MS = 25;            // a lone Esc is delivered after this much silence
constexpr int KEY_BUFFER_KEYS = 15;            // keys the BIOS keyboard buffer holds; more are dropped until there is room

struct key_decoder {
    uint8_t pending[64];                       // bytes of an unfinished sequence or UTF-8 character
    int pending_len;
};

void key_decoder_init(key_decoder* d);
int key_feed(key_decoder* d, const uint8_t* in, int len, uint8_t* out, int out_cap);  // key bytes written
int key_timeout(key_decoder* d, uint8_t* out, int out_cap);  // no more bytes came: flush a lone Esc
bool key_pending(const key_decoder* d);        // an unfinished sequence waits for more bytes

bool key_queue_push(uint8_t ch, uint8_t scan = 0);  // one key: a byte, or 0 and its scan code; false when full and dropped
int key_queue_len();                           // bytes getch can still take
int key_queue_room();                          // keys the buffer can still take
uint8_t key_queue_pop();                       // caller checks key_queue_len() first
void key_queue_clear();

}  // namespace pc
