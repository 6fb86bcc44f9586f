// STUB: replaced by the screen work.
#include "txtfunc.h"
void back(int, int, int, int, int) {}
void rect(int, int, int, int, int) {}
void face() {}
void cursor_off() {}
void cursor_on() {}
void display_off() {}
void display_on() {}
