// The palette question. Many terminals that have the 256-colour palette do
// not say so in TERM (xterm's own default TERM=xterm among them), and their
// 16 ANSI colours are a theme's, nothing like the PC's. So such a terminal is
// asked, once the first frame is out: the colour of index 255 (a terminal
// answers only for an entry it has), then the primary device attributes,
// which every terminal answers, as the fence: a colour before that answer
// means the palette is there. Nothing waits for the answers, which come in
// among the keys as replies.
#pragma once
#include <cstdint>

#include "decoder.h"

namespace pc {

enum class query_state {
    none,                                      // nothing to ask: the environment decided
    wanted,                                    // to be asked once a whole frame is out
    outstanding,                               // asked; the device attributes have not come
    done,
};

struct palette_query {
    query_state state = query_state::none;
    int64_t sent_ns = 0;
};

extern palette_query query;

constexpr int EXIT_REPLY_WAIT_MS = 100;        // longest wait for the answers on the way out

void query_plan(bool wanted);                  // at take-over: whether to ask
void query_ask();                              // asks, when wanted: after a whole frame
bool query_answer(event_kind reply);           // a reply came; true when it shows the 256-colour palette
bool query_patient(int64_t now_ns);            // asked lately enough that the answers may still come
int64_t query_esc_wait_ns(int64_t now_ns, key_wait what, bool may_be_reply, int line_wait_ms, int esc_delay_ms);  // how long what is pending (an Esc, a sequence under way) waits for what may follow it now, on that line, with ESCDELAY's (-1 none)
void query_drop();                             // at the end: nothing more is asked

}  // namespace pc
