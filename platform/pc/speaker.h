// The speaker and the sound's timeline: what it plays and from when, in the
// program's time. Its changes, and the delays that hold them apart, are
// stamped so that a sound's steps keep their exact lengths however late the
// program wakes; the host plays them by those stamps.
#pragma once
#include <cstdint>

namespace pc {

int64_t speaker_stamp_ns();                    // the program's time for a port write: the end of the delay just over, or now
int64_t speaker_delay_end_ns(int64_t length_ns);  // the end of a delay of length_ns from speaker_stamp_ns(): the next write within the slack follows on from it
void speaker_set(bool on, uint32_t divisor);   // the gate and the timer's divisor now; a change goes to the host with its stamp
void speaker_power_on();                       // silent, nothing to follow on from

}  // namespace pc
