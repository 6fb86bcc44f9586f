// DOS and BIOS services: random numbers, the clock, video BIOS calls, the
// command interpreter, process exit and DOS text files.
#pragma once
#include <cstdint>

namespace pc {

union REGS {
    struct { uint16_t ax, bx, cx, dx; } x;
    struct { uint8_t al, ah, bl, bh, cl, ch, dl, dh; } h;  // little-endian halves of x
};

struct dosfile;

extern uint32_t rand_state;                    // starts at 1, never seeded

int rand();                                    // 0..32767
int32_t time(int32_t* t);
char* ctime(const int32_t* t);                 // "Www Mmm dd hh:mm:ss yyyy\n", local time
int int86(int intno, REGS* in, REGS* out);     // 10h: AH=01h cursor shape, AH=12h BL=36h refresh on/off
int system(const char* command);               // only "mode co80" is known; anything else -1
[[noreturn]] void exit(int code);              // platform shut down, then the process ends with code AND FFh
void platform_shutdown();                      // terminal, sound and vectors put back; safe twice

dosfile* dos_open_text(const char* name);      // read only; exact name, else a case-blind match in the current directory
char* dos_gets(char* buf, int size, dosfile* f);  // a whole line of DOS text, what fits into buf kept: CR dropped, Ctrl-Z ends the data
bool dos_line_cut(const dosfile* f);           // the last line read had more characters than its buffer held
bool dos_utf8(const dosfile* f);               // the file is read as UTF-8 turned into code page 437
int32_t dos_missing_chars(const dosfile* f);   // characters of a UTF-8 file that code page 437 lacks, shown as '?', in what the lines read so far kept
bool dos_eof(const dosfile* f);
bool dos_error(const dosfile* f);
void dos_close(dosfile* f);

}  // namespace pc
