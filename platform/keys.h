// Key decoding: terminal bytes in, PC key bytes out (0 and a scan code for
// extended keys), plus the queue of key bytes that getch/kbhit read.
#pragma once
#include <cstdint>

namespace pc {

constexpr int KEY_ESC_WAIT_MS = 25;            // a lone Esc is delivered after this much silence
constexpr int KEY_QUEUE_SIZE = 256;            // key bytes the queue holds; a push beyond is lost

struct key_decoder {
    uint8_t pending[64];                       // bytes of an unfinished sequence or UTF-8 character
    int pending_len;
};

void key_decoder_init(key_decoder* d);
int key_feed(key_decoder* d, const uint8_t* in, int len, uint8_t* out, int out_cap);  // key bytes written
int key_timeout(key_decoder* d, uint8_t* out, int out_cap);  // no more bytes came: flush a lone Esc
bool key_pending(const key_decoder* d);        // an unfinished sequence waits for more bytes

void key_queue_push(uint8_t b);
int key_queue_len();
uint8_t key_queue_pop();                       // caller checks key_queue_len() first
void key_queue_clear();

}  // namespace pc
