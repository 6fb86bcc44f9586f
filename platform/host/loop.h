// The host's one event loop: the only place where a picture is made, output
// flushed, and input, the line's room and signals awaited; what comes is
// dispatched from here (keys to the keyboard buffer, replies to the
// question, room to the writer, signals to their follow-up).
#pragma once
#include <cstdint>

#include "../pc/host.h"

namespace pc {

wake loop_wait(int64_t until_ns, bool for_keys);  // the picture out, then keys until until_ns (a delay: taken as they come; for_keys: back once one waits)
void loop_poll_keys();                         // the keys that came meanwhile, without a picture or a wait
void loop_finish();                            // the end: the last picture and the exit bytes out as far as the line takes them, replies read, terminal given back

}  // namespace pc
