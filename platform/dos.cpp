// STUB: replaced by the PC services work.
#include "dos.h"
#include <cstdio>
#include <cstdlib>
namespace pc {
uint32_t rand_state = 1;
// The state wraps modulo 2^32 and its bits 16 to 30 are returned; from state 1 the first call
// gives 346.
int rand() { rand_state = rand_state * 22695477u + 1u; return static_cast<int>((rand_state >> 16) & 0x7FFF); }
int32_t time(int32_t* t) { if (t) *t = 0; return 0; }
char* ctime(const int32_t*) { static char s[26] = "Thu Jan 01 00:00:00 1970\n"; return s; }
int int86(int, REGS*, REGS*) { return 0; }
int system(const char*) { return -1; }
// A code of -1 ends the process with 255.
void exit(int code) { std::exit(code & 0xFF); }
void platform_shutdown() {}
struct dosfile { FILE* f; };
dosfile* dos_open_text(const char* name) { FILE* f = std::fopen(name, "r"); if (!f) return nullptr; return new dosfile{f}; }
char* dos_gets(char* buf, int size, dosfile* f) { return std::fgets(buf, size, f->f); }
// Set once a read meets the end, so already after a last line without line feed.
bool dos_eof(const dosfile* f) { return std::feof(f->f); }
bool dos_error(const dosfile* f) { return std::ferror(f->f); }
// Frees f too; the pointer must not be used afterwards.
void dos_close(dosfile* f) { std::fclose(f->f); delete f; }
}
