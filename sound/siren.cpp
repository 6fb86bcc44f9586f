// STUB: replaced by the sound work.
#include "siren.h"
void siren(int16_t, uint16_t, uint16_t) {}
void siren0(uint16_t, uint16_t) {}
void siren1(uint16_t, uint16_t) {}
void siren2(uint16_t) {}
void siren3(uint16_t) {}
void frequency(int16_t, uint16_t) {}
