// STUB: replaced by the program entry work.
#include "menu.h"
#include "../platform/dos.h"
int16_t color1 = 9;
int16_t color2 = 1;
pc::isr_t oldhandler = nullptr;
int16_t menu_main(int, char**) { return -1; }
void zxexit() { pc::exit(1); }
