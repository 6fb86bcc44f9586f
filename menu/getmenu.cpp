// STUB: replaced by the menu selection work.
#include "menu.h"
int16_t menuselect = 0;
unsigned char ch[2] = {0, 0};
int32_t timer = 0;
int16_t getmenu() { return -1; }
int16_t max(int16_t a, int16_t b) { return a > b ? a : b; }
