// STUB: replaced by the ticker work.
#include "menu.h"
int32_t count = 0;
int16_t timechanged = 0;
void handler() {}
