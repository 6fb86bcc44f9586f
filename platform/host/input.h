// What the terminal sends: read, and decoded into events. The keyboard's
// signal keys of a terminal that sends no signals end the program here.
#pragma once
#include <cstdint>

#include "decoder.h"

namespace pc {

struct input_state {
    key_decoder decoder = {};
    int64_t last_ns = 0;                       // when the last bytes came
    int line_wait_ms = 0;                      // how long the rest of a sequence may take on this line; 0 a fast one
    int esc_delay_ms = -1;                     // ESCDELAY's wait for it; -1 none
};

extern input_state input;

constexpr int INPUT_READ_SIZE = 256;           // bytes one read takes at most
constexpr int INPUT_EVENTS_MAX = INPUT_READ_SIZE + 8;  // events one read or a silence can give

void input_reset(int line_wait_ms, int esc_delay_ms);  // nothing pending; the line's wait for a sequence and ESCDELAY's
int input_read(int max_bytes, term_event* out);  // one read of at most max_bytes, decoded; -1 when the terminal hung up
int input_silence(int64_t now_ns, term_event* out);  // after its silence a lone Esc is a key: events written
int64_t input_esc_due_ns(int64_t now_ns);      // when a pending Esc becomes a key; INT64_MAX with none pending

}  // namespace pc
