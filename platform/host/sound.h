// Sound output: the speaker's square wave played on the default ALSA device by an
// audio thread. Silent, without a message, when no device opens or none can exist.
#pragma once
#include <cstdint>

namespace pc {

void sound_init();                             // start the audio thread (it opens the device), unless no device can exist; idempotent
void sound_request();                          // the speaker was touched: changes are kept, the thread starts at sound_service
void sound_service();                          // called after the screen went out: starts a requested audio thread
void sound_shutdown();                         // stop the thread, close the device; safe twice and before init
void sound_change(int64_t t_ns, bool on, uint32_t divisor);  // speaker state from program time t_ns on
void sound_hold_until(int64_t t_ns);           // no change comes before program time t_ns (the program sits in a delay)

}  // namespace pc
