// Sound effects on the PC speaker through timer channel 2.
#pragma once
#include <cstdint>

void siren(int16_t i, uint16_t delays, uint16_t rate);  // effect i: 0..3, anything else plays nothing
void siren0(uint16_t delays, uint16_t rate);   // sweep 1000 Hz up to 3000 Hz and back down
void siren1(uint16_t delays, uint16_t rate);   // sweep 3000 Hz down to 1000 Hz
void siren2(uint16_t delays);                  // random tones until a key is waiting
void siren3(uint16_t delays);                  // one random tone
void frequency(int16_t freq, uint16_t delays); // one tone of freq Hz for delays / 200 ms
