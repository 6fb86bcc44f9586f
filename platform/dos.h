// DOS and BIOS services: random numbers, the clock, video BIOS calls, the
// command interpreter, process exit and DOS text files.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

union REGS {
    struct { uint16_t ax, bx, cx, dx; } x;
    struct { uint8_t al, ah, bl, bh, cl, ch, dl, dh; } h;  // little-endian halves of x
};

// Video BIOS, interrupt 10h: what the toolkit asks and int86 answers.
constexpr int INT_VIDEO = 0x10;
constexpr uint8_t VIDEO_SET_CURSOR = 0x01;                  // AH: cursor shape, CH start line, CL end line
constexpr uint8_t CURSOR_START_HIDDEN = 0x20;               // CH bit 5: no cursor at all
constexpr uint8_t CURSOR_UNDERLINE_START = 0x06, CURSOR_UNDERLINE_END = 0x07;  // lines 6-7 of the 8-line cell
constexpr uint8_t VIDEO_ALT_SELECT = 0x12;                  // AH: alternate select, the subfunction in BL
constexpr uint8_t ALT_REFRESH_CONTROL = 0x36;               // BL: video refresh; AL below
constexpr uint8_t REFRESH_ON = 0x00, REFRESH_OFF = 0x01;    // AL; the contents stay in memory
constexpr uint8_t ALT_FUNCTION_SUPPORTED = 0x12;            // AL on return from a VGA's AH=12h

constexpr size_t DOS_BUF_SIZE = 65536;          // bytes a text file is read in at a time

struct dosfile;

constexpr int EXIT_NO_MENU = 255;              // nothing to show: no file, no item, no memory, no terminal

int rand();                                    // 0..32767
int64_t time(int64_t* t);                      // seconds since 1970 in 64 bits: past 2038 too
char* ctime(const int64_t* t);                 // "Www Mmm dd hh:mm:ss yyyy\n", local time
int int86(int intno, REGS* in, REGS* out);     // 10h: AH=01h cursor shape, AH=12h BL=36h refresh on/off
int system(const char* command);               // only "mode co80" is known; anything else -1
[[noreturn]] void exit(int code);              // platform shut down, then the process ends with code AND FFh
[[noreturn]] void fail(const char* what);      // without allocating: terminal restored, "<name>: <what>" on stderr, exit EXIT_NO_MENU
void out_of_memory();                          // the new handler: fail("out of memory") on the main thread, std::bad_alloc on another
void platform_shutdown();                      // terminal, sound and vectors put back; safe twice
void program_name_from(const char* argv0);     // messages name the program by argv0's base name, "menu" when it gives none
const char* program_name();                    // that name as messages write it (escaped); before program_name_from, the process's own

dosfile* dos_open_text(const char* name);      // read only; exact name, else a case-blind match in the current directory
char* dos_gets(char* buf, int size, dosfile* f);  // a whole line of DOS text, what fits into buf kept: CR dropped, Ctrl-Z ends the data
bool dos_line_cut(const dosfile* f);           // the last line read had more characters than its buffer held
bool dos_utf8(const dosfile* f);               // the file is read as UTF-8 turned into code page 437
int32_t dos_missing_chars(const dosfile* f);   // characters of a UTF-8 file that code page 437 lacks, shown as '?', in what the lines read so far kept
bool dos_eof(const dosfile* f);
bool dos_error(const dosfile* f);
void dos_close(dosfile* f);

}  // namespace pc
