// The speaker's renderer: the changes the program stamped, turned into
// samples by the timer's square wave through a small speaker's filters. The
// audio thread runs it a little behind real time; it does not depend on when
// it runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../pc/ports.h"

namespace pc {

constexpr unsigned SOUND_RATE_HZ = 48000;      // the output's sample rate
// Sample n lies at base + n x 1e9 / 48000 ns = base + n x 62500 / 3 ns.
constexpr int64_t SAMPLE_NS_NUM = 62500, SAMPLE_NS_DEN = 3;
constexpr int RENDER_CHUNK = 1024;             // samples render_block makes at most
constexpr int STEP_HALF = 16;                  // a step rises over 2 x 16 samples, 0.67 ms, centred on its time
constexpr int STEP_TAPS = 2 * STEP_HALF;

struct sound_event { int64_t t_ns; bool on; uint32_t divisor; };  // the speaker from t_ns on

// The renderer's state: the wave, its changes, the filters.
struct wave {
    int64_t base_ns = 0;                       // program time of sample 0
    bool on = false;
    uint32_t divisor = TIMER_COUNT_FULL;
    double phase = 0;                          // PIT clocks into the period
    double level = 0;                          // the square wave's value now: +-AMPLITUDE or 0
    int64_t rendered = 0;                      // samples produced so far
    std::vector<sound_event> events;           // taken, not yet reached
    size_t next_event = 0;
    double rise[RENDER_CHUNK + STEP_TAPS + 1] = {};  // the steps' rises, from sample `rendered` on
    double sum = 0;                            // the band-limited wave at the last sample produced
    double hp_in = 0, hp_out = 0;              // high-pass: last input and output
    double lp_in[2] = {}, lp_out[2] = {};      // low-pass: the last two inputs and outputs
};

void render_prepare();                         // the step's table made, once for all threads
void render_block(wave& w, int n, float* out, float* wave_out);  // the next n samples: played into out, the wave before the filters into wave_out if given
bool wave_silent(const wave& w);               // nothing sounds and nothing is left to decay
int16_t to_sample(float v);                    // a sample as the device takes it

}  // namespace pc
