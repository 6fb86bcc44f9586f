// The program's life cycle on the PC: its name in messages, and its ends:
// the normal exit, the end of a run that cannot go on, and memory running out.
#include "lifecycle.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "escape.h"
#include "host.h"
#include "pctimer.h"

namespace pc {

// The program's name in its messages. A name ending in a slash, or an empty
// one, names no program: the messages still say which program speaks.
static constexpr const char* PROGRAM_NAME_NONE = "menu";
static std::string shown_program_name;

void program_name_from(const char* argv0)
{
    const char* base = argv0 ? std::strrchr(argv0, '/') : nullptr;
    base = base ? base + 1 : argv0;
    if (base == nullptr || *base == '\0') base = PROGRAM_NAME_NONE;
    shown_program_name = shown_text(base, std::strlen(base), false, locale_utf8());
}

const char* program_name()
{
    if (shown_program_name.empty()) program_name_from(program_invocation_name);
    return shown_program_name.c_str();
}

void platform_shutdown()
{
    setvect(INT_TICK, bios_tick);
    host_shutdown();
}

void exit(int code)
{
    platform_shutdown();
    std::fflush(nullptr);
    std::exit(code & 0xFF);
}

// The end of a run that cannot go on: memory ran out, or something no
// procedure was ready for. Nothing here allocates, so it works with no memory
// left: the picture drawn since the last update is given up, the terminal is
// given back, and the one line is written piece by piece.
void fail(const char* what)
{
    setvect(INT_TICK, bios_tick);
    host_abandon();
    const char* name = shown_program_name.empty() ? PROGRAM_NAME_NONE : shown_program_name.c_str();
    const char* parts[] = {name, ": ", what, "\n"};
    for (const char* p : parts) {
        size_t n = std::strlen(p);
        while (n > 0) {
            const ssize_t w = ::write(STDERR_FILENO, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    std::fflush(nullptr);
    _exit(EXIT_NO_MENU);
}

// The audio thread's allocations fail into its own end: without memory the
// program runs on silently.
void out_of_memory()
{
    if (gettid() != getpid()) throw std::bad_alloc();
    fail("out of memory");
}

}  // namespace pc
