// The audio thread's renderer run offline, for tests and bench tools: speaker
// changes stamped in program time rendered into samples, with no device and
// no real time involved.
#pragma once
#include <cstdint>
#include <vector>

#include "ports.h"

namespace pc {

constexpr unsigned SOUND_RATE_HZ = 48000;      // the output's sample rate
enum sound_tap { SOUND_TAP_WAVE, SOUND_TAP_OUTPUT };  // the band-limited wave before the speaker's filters, or what is played

// Samples 0..count-1 at base_ns + n x 1e9 / SOUND_RATE_HZ, as the audio thread renders them from changes.
std::vector<float> sound_render(const std::vector<speaker_change>& changes, int64_t base_ns, size_t count, sound_tap tap);

}  // namespace pc
