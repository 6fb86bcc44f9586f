// Sound effects on the PC speaker through timer channel 2.
#pragma once
#include <cstdint>

// Dividend of the divisor: a tone is about TONE_CLOCK_HZ / divisor Hz. A little above the timer's
// real input clock, which is what the effects have always used.
constexpr int32_t TONE_CLOCK_HZ = 1193280;
constexpr uint16_t SWEEP_LOW_HZ = 1000, SWEEP_HIGH_HZ = 3000;  // the sweeps run between these
constexpr uint16_t SWEEP_STEP_DIVISOR = 1000;  // a sweep step waits delays / 1000 ms
constexpr uint16_t RANDOM_TONE_DIVISOR = 200;  // a random tone waits delays / 200 ms
constexpr int16_t SIREN_UP_DOWN = 0, SIREN_DOWN = 1, SIREN_TONES = 2, SIREN_TONE = 3;  // the effects of siren

void siren(int16_t i, uint16_t delays, uint16_t rate);  // effect i: 0..3, anything else plays nothing
void siren0(uint16_t delays, uint16_t rate);   // sweep 1000 Hz up to 3000 Hz and back down
void siren1(uint16_t delays, uint16_t rate);   // sweep 3000 Hz down to 1000 Hz
void siren2(uint16_t delays);                  // random tones until a key is waiting
void siren3(uint16_t delays);                  // one random tone
void frequency(int16_t freq, uint16_t delays); // one tone of freq Hz for delays / 200 ms
bool siren_waits(int16_t i, uint16_t delays);  // effect i spends time in delays: its steps or tones last 1 ms or more
