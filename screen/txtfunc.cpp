// STUB: replaced by the screen work.
#include "txtfunc.h"
#include <cstdlib>
void back(int, int, int, int, int) {}
void rect(int, int, int, int, int) {}
void face() {}
void cursor_off() {}
void cursor_on() {}
void display_off() {}
void display_on() {}
void inputstring(int, int, unsigned char*) {}
void datainput(int, int, unsigned char*, unsigned char*) {}
char* char_malloc(short length) { return static_cast<char*>(std::malloc(static_cast<size_t>(length))); }
