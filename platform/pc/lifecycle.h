// The program's life cycle: its name in messages and its ends. Every end
// puts the tick vector back and gives the host's terminal and sound back.
#pragma once

namespace pc {

constexpr int EXIT_NO_MENU = 255;              // nothing to show: no file, no item, no memory, no terminal

[[noreturn]] void exit(int code);              // platform shut down, then the process ends with code AND FFh
[[noreturn]] void fail(const char* what);      // without allocating: terminal restored, "<name>: <what>" on stderr, exit EXIT_NO_MENU
void out_of_memory();                          // the new handler: fail("out of memory") on the main thread, std::bad_alloc on another
void platform_shutdown();                      // terminal, sound and vectors put back; safe twice
void program_name_from(const char* argv0);     // messages name the program by argv0's base name, "menu" when it gives none
const char* program_name();                    // that name as messages write it (escaped); before program_name_from, the process's own

}  // namespace pc
