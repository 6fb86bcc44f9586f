// The configuration reader: titles, menu table, default item, countdown and
// the two sound parameters, from the DOS text file named after the program.
#include "menu.h"
#include <cstdlib>
#include <cstring>
#include "check.h"
#include "../platform/dos.h"

char* menuitem[MENU_MAX] = {};
char* menucomment[MENU_MAX] = {};
int16_t menunum = 0;
int16_t menudefault = 0;
int16_t defaulttime = 0;
int16_t DELAY = DELAY_START;
int16_t RATE = RATE_START;

// The table is freed from the last item to the first; the rest goes back to
// the values above, so that a reading starts from what the program starts with.
void menu_reset()
{
    while (menunum > 0) {
        std::free(menuitem[menunum - 1]);
        menuitem[menunum - 1] = nullptr;
        std::free(menucomment[menunum - 1]);
        menucomment[menunum - 1] = nullptr;
        menunum--;
    }
    std::memset(title0, 0, sizeof title0);
    std::memset(title1, 0, sizeof title1);
    menudefault = 0;
    defaulttime = 0;
    DELAY = DELAY_START;
    RATE = RATE_START;
}

static constexpr int LINE_SIZE = 1024;         // line buffer: at most 1023 characters of a line are kept
static constexpr int64_t NUMBER_WHOLE_MAX = 1000000000000;  // a number's true value is followed up to here

// What the check is told besides the results: the line being read, the true
// value of the last number scanned and the length of the last token.
static int64_t cfg_line = 0;
static int64_t number_whole = 0;
static size_t token_length = 0;
static int32_t item_lines = 0;                 // MENUITEM lines in their section, the ignored ones too

static void note(int16_t kind, const char* key = nullptr, int32_t value = 0)
{
    if (cfg_observed)
        cfg_note(cfg_line, kind, key, value);
}

// The section the lines belong to; keys count only in their own.
static constexpr int SECTION_NONE = 0, SECTION_MENUS = 1, SECTION_SOUND = 2;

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
    int64_t whole = 0;
    while (*s >= '0' && *s <= '9') {
        v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s - '0'));
        if (whole < NUMBER_WHOLE_MAX)
            whole = whole * 10 + (*s - '0');
        s++;
    }
    if (negative) {
        v = static_cast<uint16_t>(0u - v);
        whole = -whole;
    }
    number_whole = whole;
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
    const char* start = s;
    int n = 0;
    while (*s != '\0' && !is_blank(*s)) {
        if (n < MENU_TEXT_SIZE - 1)
            buf[n++] = *s;
        s++;
    }
    buf[n] = '\0';
    token_length = static_cast<size_t>(s - start);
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

// A title line: at most 79 characters, its line feed removed; the rest of a
// longer line is dropped. A read that finds nothing leaves the title as it was.
static void read_title(char* title, int32_t number, pc::dosfile* f)
{
    char piece[TITLE_SIZE] = {};
    const int32_t missing_before = cfg_observed ? pc::dos_missing_chars(f) : 0;
    cfg_line++;
    if (pc::dos_gets(piece, TITLE_SIZE, f) == nullptr)
        return;
    size_t len = std::strlen(piece);
    if (len > 0 && piece[len - 1] == '\n')
        piece[len - 1] = '\0';
    std::memcpy(title, piece, TITLE_SIZE);
    if (cfg_observed) {
        if (pc::dos_line_cut(f))
            note(CFG_NOTE_TITLE_CUT, nullptr, number);
        if (pc::dos_missing_chars(f) != missing_before)
            note(CFG_NOTE_MISSING, nullptr, pc::dos_missing_chars(f) - missing_before);
    }
}

static bool reading_ended(const pc::dosfile* f)
{
    return pc::dos_eof(f) || pc::dos_error(f);
}

// A number of a key that the program reads as signed 16 bits; true when it
// did not fit.
static bool wrapped_signed()
{
    return number_whole < INT16_MIN || number_whole > INT16_MAX;
}

// DELAY and RATE: the sound effects read their 16 bits without sign.
static void read_sound_value(const char* key, const char* value, int16_t* global)
{
    if (!scan_int(&value, global)) {
        note(CFG_NOTE_NO_NUMBER, key);
        return;
    }
    if (cfg_observed && (number_whole < INT16_MIN || number_whole > UINT16_MAX))
        note(CFG_NOTE_WRAPPED, key, static_cast<uint16_t>(*global));
}

static void read_menudefault(const char* value)
{
    int16_t first = menudefault;
    if (scan_int(&value, &first)) {
        if (cfg_observed && wrapped_signed())
            note(CFG_NOTE_WRAPPED, "MENUDEFAULT", first);
        menudefault = first;
        int16_t seconds = defaulttime;
        if (scan_int(&value, &seconds)) {
            if (cfg_observed && wrapped_signed())
                note(CFG_NOTE_WRAPPED, "MENUDEFAULT", seconds);
            defaulttime = seconds;
            note(CFG_NOTE_COUNTDOWN, nullptr, seconds);
        }
    } else {
        note(CFG_NOTE_NO_NUMBER, "MENUDEFAULT");
    }
    menudefault = static_cast<int16_t>(menudefault - 1);
    if (menudefault < 0)
        menudefault = 0;
    note(CFG_NOTE_DEFAULT, nullptr, menudefault);
}

static void read_menuitem(const char* value)
{
    item_lines++;
    if (menunum >= MENU_MAX) {
        note(CFG_NOTE_ITEM_BEYOND, nullptr, item_lines);
        return;                                // the table is full: later items are ignored
    }
    char* item = static_cast<char*>(std::calloc(MENU_TEXT_SIZE, 1));
    if (item == nullptr)
        pc::out_of_memory();
    menuitem[menunum] = item;
    char* comment = static_cast<char*>(std::calloc(MENU_TEXT_SIZE, 1));
    if (comment == nullptr)
        pc::out_of_memory();
    menucomment[menunum] = comment;
    if (scan_token(&value, item)) {
        if (cfg_observed && token_length >= MENU_TEXT_SIZE)
            note(CFG_NOTE_TOKEN_CUT, "text", static_cast<int32_t>(token_length));
        if (scan_token(&value, comment) && cfg_observed && token_length >= MENU_TEXT_SIZE)
            note(CFG_NOTE_TOKEN_CUT, "comment", static_cast<int32_t>(token_length));
    }
    no_quota(item);
    no_quota(comment);
    note(CFG_NOTE_ITEM, nullptr, menunum);
    menunum++;
}

// A key whose line is in another section, or has no "=", is ignored.
static bool key_usable(const char* key, bool in_section, const char* value)
{
    if (!in_section) {
        note(CFG_NOTE_OUTSIDE, key);
        return false;
    }
    if (value == nullptr) {
        note(CFG_NOTE_NO_EQUALS, key);
        return false;
    }
    return true;
}

static bool has_token(const char* line)
{
    while (is_blank(*line))
        line++;
    return *line != '\0';
}

bool readcfg(const char* fname)
{
    // Opened for reading only: the file is never written, and a read-only
    // file must serve like any other.
    pc::dosfile* filecfg = pc::dos_open_text(fname);
    if (filecfg == nullptr)
        return false;
    cfg_line = 0;
    item_lines = 0;
    if (pc::dos_utf8(filecfg))
        note(CFG_NOTE_UTF8);
    int setup_flag = SECTION_NONE;
    char string[LINE_SIZE];
    for (;;) {
        const int32_t missing_before = cfg_observed ? pc::dos_missing_chars(filecfg) : 0;
        cfg_line++;
        if (pc::dos_gets(string, LINE_SIZE, filecfg) == nullptr)
            break;
        if (reading_ended(filecfg)) {
            // What the last read produced is not interpreted.
            note(pc::dos_error(filecfg) ? CFG_NOTE_READ_ERROR : CFG_NOTE_NO_LINE_FEED);
            break;
        }
        if (cfg_observed && pc::dos_line_cut(filecfg))
            note(CFG_NOTE_LINE_CUT, nullptr, LINE_SIZE - 1);
        // A key's value starts behind the first "="; a key line without one is ignored.
        const char* eq = std::strchr(string, '=');
        const char* ptr = eq ? eq + 1 : nullptr;
        if (first_token_is(string, "#", false) || first_token_is(string, "//", false)) {
            // comment
        } else if (first_token_is(string, "[SOUND]", true)) {
            setup_flag = SECTION_SOUND;
        } else if (first_token_is(string, "DELAY", true)) {
            if (key_usable("DELAY", setup_flag == SECTION_SOUND, ptr))
                read_sound_value("DELAY", ptr, &DELAY);
        } else if (first_token_is(string, "RATE", true)) {
            if (key_usable("RATE", setup_flag == SECTION_SOUND, ptr))
                read_sound_value("RATE", ptr, &RATE);
        } else if (first_token_is(string, "[TITLE]", true)) {
            read_title(title0, 1, filecfg);
            if (!reading_ended(filecfg))
                read_title(title1, 2, filecfg);
        } else if (first_token_is(string, "[MENUS]", true)) {
            setup_flag = SECTION_MENUS;
        } else if (first_token_is(string, "MENUDEFAULT", true)) {
            if (key_usable("MENUDEFAULT", setup_flag == SECTION_MENUS, ptr))
                read_menudefault(ptr);
        } else if (first_token_is(string, "MENUITEM", true)) {
            if (key_usable("MENUITEM", setup_flag == SECTION_MENUS, ptr)) {
                const int16_t before = menunum;
                read_menuitem(ptr);
                if (cfg_observed && menunum != before && pc::dos_missing_chars(filecfg) != missing_before)
                    note(CFG_NOTE_MISSING, nullptr, pc::dos_missing_chars(filecfg) - missing_before);
            }
        } else if (cfg_observed && has_token(string)) {
            note(CFG_NOTE_UNKNOWN, string);
        }
        if (reading_ended(filecfg)) {
            if (pc::dos_error(filecfg))
                note(CFG_NOTE_READ_ERROR);
            break;
        }
    }
    if (defaulttime <= 0 || defaulttime >= COUNTDOWN_MAX_S)
        defaulttime = COUNTDOWN_MAX_S;
    pc::dos_close(filecfg);
    return true;
}
