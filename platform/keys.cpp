// STUB: replaced by the terminal work.
#include "keys.h"
#include <deque>
namespace pc {
// Bytes join at the back and leave from the front, so getch returns the oldest first.
static std::deque<uint8_t> queue;
void key_decoder_init(key_decoder* d) { d->pending_len = 0; }
int key_feed(key_decoder*, const uint8_t*, int, uint8_t*, int) { return 0; }
int key_timeout(key_decoder*, uint8_t*, int) { return 0; }
bool key_pending(const key_decoder* d) { return d->pending_len > 0; }
void key_queue_push(uint8_t b) { queue.push_back(b); }
int key_queue_len() { return static_cast<int>(queue.size()); }
// The byte is copied out before pop_front destroys it; both calls are undefined on an empty deque,
// hence getch's wait for a nonzero length.
uint8_t key_queue_pop() { uint8_t b = queue.front(); queue.pop_front(); return b; }
void key_queue_clear() { queue.clear(); }
}
