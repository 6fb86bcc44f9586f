// Draws a known screen through the console, then echoes the key bytes it
// reads on row 21 until a key ends it (with "nowait" as the second argument
// it ends at once through pc::exit, before any wait):
//   q  pc::exit with the code given as the first argument (default 42)
//   r  return from main with that code
//   a  abort(), a crash
//   s  a recursion without end: the stack runs full, a crash with no stack left
// The screen: rows 1-8 all 256 codes in light grey on black (32 a row,
// columns 1-32) and the same codes at columns 41-72 in attribute = code AND 7Fh;
// rows 10-17 column 1-16 the letters A-P in foreground 0-15 on background 0-7;
// the bottom-right cell a 'Z' in white on red.
#include <cstdlib>
#include <cstring>

#include "platform/pc/console.h"
#include "platform/pc/lifecycle.h"

// Each call keeps a page of its own on the stack, until there is none left
// (the depth is read through a volatile, so no compiler sees the end missing).
static volatile int depth_max = 1 << 30;

static int deeper(int n)
{
    volatile char page[4096];
    page[n % sizeof page] = static_cast<char>(n);
    return n >= depth_max ? 0 : deeper(n + 1) + page[0];
}

int main(int argc, char** argv)
{
    const int code = argc > 1 ? std::atoi(argv[1]) : 42;
    using namespace pc;
    for (int i = 0; i < 256; i++) {
        video[i / 32][i % 32] = cell{static_cast<uint8_t>(i), 0x07};
        video[i / 32][40 + i % 32] = cell{static_cast<uint8_t>(i), static_cast<uint8_t>(i & 0x7F)};
    }
    for (int bg = 0; bg < 8; bg++)
        for (int fg = 0; fg < 16; fg++) video[9 + bg][fg] = cell{static_cast<uint8_t>('A' + fg), static_cast<uint8_t>(bg << 4 | fg)};
    video_generation++;
    window(41, 10, 80, 18);
    textcolor(14);
    textbackground(1);
    cputs("console ");
    cprintf("%s %2d", "cprintf", 7);
    window(1, 1, 80, 25);
    // The bottom-right cell: the terminal must not scroll when it is drawn.
    video[24][79] = cell{'Z', 0x4F};
    textcolor(7);
    textbackground(0);
    gotoxy(1, 21);
    cputs("keys:");
    if (argc > 2 && std::strcmp(argv[2], "nowait") == 0) pc::exit(code);
    for (;;) {
        int k = getch();
        if (k == 'q') pc::exit(code);
        if (k == 'r') return code;
        if (k == 'a') std::abort();
        if (k == 's') cprintf(" %d", deeper(0));
        cprintf(" %d", k);
    }
}
