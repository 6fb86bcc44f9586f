// STUB: replaced by the line editor work.
#include "txtfunc.h"
#include <cstdlib>
void inputstring(int, int, unsigned char*) {}
void datainput(int, int, unsigned char*, unsigned char*) {}
char* char_malloc(short length) { return static_cast<char*>(std::malloc(static_cast<size_t>(length))); }
