// The line editor, the framed input dialog built on it, and the allocation
// that ends the program when the heap is exhausted.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../menustate/menustate.h"
#include "../platform/pc/console.h"
#include "../platform/pc/keyboard.h"
#include "txtfunc.h"

using namespace pc;

static constexpr int INPUT_MAX = 20;           // characters typing can make the text
static constexpr int PROMPT_MAX = 58;          // longest prompt that leaves the dialog inside 80 columns
static constexpr int DIALOG_EXTRA = 21;        // right border column = x + prompt length + 21

// A refused key beeps on standard output, not through the console: the bell
// byte moves no terminal cursor and changes no colour, so the scan-out's idea
// of the terminal stays right. write() bypasses stdio, so it is never buffered.
static void beep()
{
    const char bell = static_cast<char>(BELL);
    while (write(STDOUT_FILENO, &bell, 1) < 0 && errno == EINTR) {
    }
}

static void blanks(int n)
{
    for (int i = 0; i < n; i++) putch(' ');
}

void inputstring(int x, int y, unsigned char* instr)
{
    unsigned char ch[2] = {0, 0};
    textcolor(COLOR_BLACK);
    textbackground(COLOR_WHITE);
    gotoxy(x, y);
    cputs(reinterpret_cast<char*>(instr));
    cursor_on();
    int first = 1;
    int xcount = static_cast<int>(std::strlen(reinterpret_cast<char*>(instr)));
    int term = 0;
    while (!term) {
        int notok = 0;
        ch[0] = static_cast<unsigned char>(getch());
        ch[1] = 0;
        if (ch[0] == KEY_EXTENDED) {
            // The key's code follows; it means nothing here.
            ch[1] = static_cast<unsigned char>(getch());
            notok = 1;
        } else if (ch[0] == KEY_ESC) {
            zxexit();
        } else if (ch[0] == KEY_ENTER) {
            term = 1;
        } else if (ch[0] == KEY_TAB) {
            first = 1;
            notok = 1;
        } else if (ch[0] == KEY_BACKSPACE) {
            first = 0;
            if (xcount > 0) {
                instr[xcount - 1] = 0;
                // Blanks over the old length erase the dropped character.
                gotoxy(x, y);
                blanks(xcount);
                gotoxy(x, y);
                cputs(reinterpret_cast<char*>(instr));
                xcount--;
            } else {
                notok = 1;
            }
        } else if (first) {
            first = 0;
            gotoxy(x, y);
            blanks(xcount);
            instr[0] = ch[0];
            instr[1] = 0;
            gotoxy(x, y);
            cputs(reinterpret_cast<char*>(instr));
            xcount = 1;
        } else if (xcount + 1 <= INPUT_MAX) {
            instr[xcount] = ch[0];
            instr[xcount + 1] = 0;
            // A control byte written before may have moved the cursor off the row.
            gotoxy(wherex(), y);
            cputs(reinterpret_cast<char*>(ch));
            xcount++;
        } else {
            notok = 1;
        }
        if (notok) beep();
    }
    cursor_off();
}

// Where a dialog of prompt length len goes when (x, y) would not hold it: moved
// left and up until its frame, columns x..x+len+21 and rows y..y+2, lies on the
// screen. Its bottom-right corner never lands on (80, 25), whose writing would
// scroll the screen; such a dialog goes one row up.
static void dialog_place(int* x, int* y, int len)
{
    if (*x < 1) *x = 1;
    if (*y < 1) *y = 1;
    if (*x + len + DIALOG_EXTRA > SCREEN_COLS) *x = SCREEN_COLS - len - DIALOG_EXTRA;
    if (*y + 2 > SCREEN_ROWS) *y = SCREEN_ROWS - 2;
    if (*x + len + DIALOG_EXTRA == SCREEN_COLS && *y + 2 == SCREEN_ROWS) (*y)--;
}

void datainput(int x, int y, unsigned char* s, unsigned char* s1)
{
    char prompt[PROMPT_MAX + 1];
    std::strncpy(prompt, reinterpret_cast<char*>(s1), PROMPT_MAX);
    prompt[PROMPT_MAX] = 0;
    const int length = static_cast<int>(std::strlen(prompt));
    dialog_place(&x, &y, length);
    const int right = x + length + DIALOG_EXTRA;

    window(x, y, right, y + 2);
    textcolor(COLOR_WHITE);
    textbackground(COLOR_LIGHTBLUE);
    clrscr();
    window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    rect(x, y, right, y + 2, FRAME_SINGLE);
    window(x, y, right, y + 2);
    gotoxy(2, 2);
    textcolor(COLOR_LIGHTCYAN);
    cprintf("%s", prompt);
    textcolor(COLOR_WHITE);
    inputstring(length + 2, 2, s);
    window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    textbackground(COLOR_BLUE);
    textcolor(COLOR_WHITE);

    size_t lead = 0;
    while (s[lead] == ' ') lead++;
    std::memmove(s, s + lead, std::strlen(reinterpret_cast<char*>(s + lead)) + 1);
}

// A negative length is a request no heap can meet and takes the failure path;
// it is not handed to malloc, where it would become a huge size. A zero length
// asks for one byte, so that the result is never null.
char* char_malloc(short length)
{
    char* p = nullptr;
    if (length >= 0) p = static_cast<char*>(std::malloc(length == 0 ? 1 : static_cast<size_t>(length)));
    if (p == nullptr) {
        // This bell goes through the console, unlike the editor's.
        putch(BELL);
        cprintf("no free space!");
        zxexit();
    }
    return p;
}
