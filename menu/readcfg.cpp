// The configuration reader: titles, menu table, default item, countdown and
// the two sound parameters, from the DOS text file named after the program.
#include "menu.h"
#include <cstdlib>
#include <cstring>
#include "../platform/dos.h"

char title0[TITLE_SIZE] = "";
char title1[TITLE_SIZE] = "";
char* menuitem[MENU_MAX] = {};
char* menucomment[MENU_MAX] = {};
int16_t menunum = 0;
int16_t menudefault = 0;
int16_t defaulttime = 0;
int16_t DELAY = 30000;
int16_t RATE = 200;

static constexpr int LINE_SIZE = 1024;         // line buffer: pieces of at most 1023 characters
static constexpr int COUNTDOWN_MAX_S = 60;     // countdown used when the file gives none in 1..59

// Blanks as the C library's isspace sees them in the "C" locale; bytes from 80h
// up are never blanks, whatever the locale says.
static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The line's first token, taken to at most the keyword's length, must equal the
// keyword: a token that merely begins with the keyword matches.
static bool first_token_is(const char* line, const char* keyword, bool fold_case)
{
    while (is_blank(*line))
        line++;
    for (const char* k = keyword; *k; k++, line++) {
        if (*line == '\0' || is_blank(*line))
            return false;
        char c = fold_case ? upper_ascii(*line) : *line;
        if (c != *k)
            return false;
    }
    return true;
}

// One "%d" conversion: optional blanks, optional sign, at least one digit. The
// number is gathered modulo 65536, so any count of digits keeps its low 16 bits.
static bool scan_int(const char** p, int16_t* value)
{
    const char* s = *p;
    while (is_blank(*s))
        s++;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = (*s == '-');
        s++;
    }
    if (*s < '0' || *s > '9')
        return false;
    uint16_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s - '0'));
        s++;
    }
    if (negative)
        v = static_cast<uint16_t>(0u - v);
    *value = static_cast<int16_t>(v);
    *p = s;
    return true;
}

// One "%s" conversion into a 256-byte buffer: the whole token is consumed, its
// first 255 characters are kept. No token leaves the buffer as it is.
static bool scan_token(const char** p, char* buf)
{
    const char* s = *p;
    while (is_blank(*s))
        s++;
    if (*s == '\0')
        return false;
    int n = 0;
    while (*s != '\0' && !is_blank(*s)) {
        if (n < MENU_TEXT_SIZE - 1)
            buf[n++] = *s;
        s++;
    }
    buf[n] = '\0';
    *p = s;
    return true;
}

void no_quota(char* s)
{
    if (s[0] == '"')
        std::memmove(s, s + 1, std::strlen(s + 1) + 1);
    size_t len = std::strlen(s);
    if (len > 0 && s[len - 1] == '"')
        s[len - 1] = '\0';
}

// A title line: at most 79 characters, its line feed removed. A read that finds
// nothing leaves the title as it was.
static void read_title(char* title, pc::dosfile* f)
{
    char piece[TITLE_SIZE] = {};
    if (pc::dos_gets(piece, TITLE_SIZE, f) == nullptr)
        return;
    size_t len = std::strlen(piece);
    if (len > 0 && piece[len - 1] == '\n')
        piece[len - 1] = '\0';
    std::memcpy(title, piece, TITLE_SIZE);
}

static bool reading_ended(const pc::dosfile* f)
{
    return pc::dos_eof(f) || pc::dos_error(f);
}

static void read_menudefault(const char* value)
{
    int16_t first = menudefault;
    if (scan_int(&value, &first)) {
        menudefault = first;
        int16_t seconds = defaulttime;
        if (scan_int(&value, &seconds))
            defaulttime = seconds;
    }
    menudefault = static_cast<int16_t>(menudefault - 1);
    if (menudefault < 0)
        menudefault = 0;
}

static void read_menuitem(const char* value)
{
    if (menunum >= MENU_MAX)
        return;                                // the table is full: later items are ignored
    char* item = static_cast<char*>(std::calloc(MENU_TEXT_SIZE, 1));
    if (item == nullptr)
        pc::exit(255);
    menuitem[menunum] = item;
    char* comment = static_cast<char*>(std::calloc(MENU_TEXT_SIZE, 1));
    if (comment == nullptr)
        pc::exit(255);
    menucomment[menunum] = comment;
    if (scan_token(&value, item))
        scan_token(&value, comment);
    no_quota(item);
    no_quota(comment);
    menunum++;
}

void readcfg(const char* fname)
{
    // Opened for reading only: the file is never written, and a read-only
    // file must serve like any other.
    pc::dosfile* filecfg = pc::dos_open_text(fname);
    if (filecfg == nullptr)
        return;
    int setup_flag = 0;                        // 0 before any section, 1 menus, 2 sound
    char string[LINE_SIZE];
    for (;;) {
        if (pc::dos_gets(string, LINE_SIZE, filecfg) == nullptr || reading_ended(filecfg))
            break;                             // what the last read produced is not interpreted
        // A key's value starts behind the first "="; a key line without one is ignored.
        const char* eq = std::strchr(string, '=');
        const char* ptr = eq ? eq + 1 : nullptr;
        if (first_token_is(string, "#", false) || first_token_is(string, "//", false)) {
            // comment
        } else if (first_token_is(string, "[SOUND]", true)) {
            setup_flag = 2;
        } else if (first_token_is(string, "DELAY", true)) {
            if (setup_flag == 2 && ptr)
                scan_int(&ptr, &DELAY);
        } else if (first_token_is(string, "RATE", true)) {
            if (setup_flag == 2 && ptr)
                scan_int(&ptr, &RATE);
        } else if (first_token_is(string, "[TITLE]", true)) {
            read_title(title0, filecfg);
            if (!reading_ended(filecfg))
                read_title(title1, filecfg);
        } else if (first_token_is(string, "[MENUS]", true)) {
            setup_flag = 1;
        } else if (first_token_is(string, "MENUDEFAULT", true)) {
            if (setup_flag == 1 && ptr)
                read_menudefault(ptr);
        } else if (first_token_is(string, "MENUITEM", true)) {
            if (setup_flag == 1 && ptr)
                read_menuitem(ptr);
        }
        if (reading_ended(filecfg))
            break;
    }
    if (defaulttime <= 0 || defaulttime >= COUNTDOWN_MAX_S)
        defaulttime = COUNTDOWN_MAX_S;
    pc::dos_close(filecfg);
}
