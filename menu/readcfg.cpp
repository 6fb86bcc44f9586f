// The configuration reader: titles, menu table, default item, countdown and
// the two sound parameters, from the DOS text file named after the program.
// It notes each line it ignores or changes, with the number the note speaks
// of, and the lines the menu's settings came from; --check words them.
#include "menu.h"
#include <cstdlib>
#include <cstring>
#include "check.h"
#include "../platform/pc/lifecycle.h"
#include "../platform/pc/dosfile.h"

char* menuitem[MENU_MAX] = {};
char* menucomment[MENU_MAX] = {};
int16_t menunum = 0;
int16_t menudefault = 0;
int16_t defaulttime = 0;
int16_t DELAY = DELAY_START;
int16_t RATE = RATE_START;

int32_t cfg_notes = 0;
int64_t cfg_notes_dropped = 0;
cfg_note cfg_note_list[CFG_NOTES_MAX] = {};
bool cfg_utf8 = false;
pc::code_page cfg_page = pc::code_page::cp437;
pc::page_choice cfg_page_choice = pc::page_choice::by_default;
bool cfg_page_name_unknown = false;
std::string cfg_file_read;
int64_t cfg_item_line[MENU_MAX] = {};
int64_t cfg_default_line = 0;
int64_t cfg_countdown_line = 0;
int16_t cfg_countdown_given = 0;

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

static int64_t cfg_line = 0;                   // the line being read, from 1
static int32_t item_lines = 0;                 // MENUITEM lines in their section, the ignored ones too

// The section the lines belong to; keys count only in their own.
enum class section { none, menus, sound };

// Blanks as the C library's isspace sees them in the "C" locale; bytes from 80h
// up are never blanks, whatever the locale says.
static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A note about the line being read, with the first characters of word, up to
// a blank; beyond the room of the list a note is only counted.
static void note(cfg_note_kind kind, const char* word = "", int32_t value = 0)
{
    if (cfg_notes >= CFG_NOTES_MAX) {
        cfg_notes_dropped++;
        return;
    }
    cfg_note& made = cfg_note_list[cfg_notes];
    made.line = cfg_line;
    made.kind = kind;
    made.value = value;
    char* kept = made.word;
    int n = 0;
    while (n < CFG_WORD_SIZE - 1 && word[n] != '\0' && !is_blank(word[n])) {
        kept[n] = word[n];
        n++;
    }
    kept[n] = '\0';
    cfg_notes++;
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
// number is gathered modulo 65536, so any count of digits keeps its low 16 bits;
// whole follows its true value up to a trillion, for the note on a number that
// did not fit.
static bool scan_int(const char** p, int16_t* value, int64_t* whole_value)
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
    *whole_value = whole;
    *value = static_cast<int16_t>(v);
    *p = s;
    return true;
}

// One "%s" conversion into a 256-byte buffer: the whole token is consumed, its
// first 255 characters are kept. Returns the token's length; no token (0)
// leaves the buffer as it is.
static size_t scan_token(const char** p, char* buf)
{
    const char* s = *p;
    while (is_blank(*s))
        s++;
    if (*s == '\0')
        return 0;
    const char* start = s;
    int n = 0;
    while (*s != '\0' && !is_blank(*s)) {
        if (n < MENU_TEXT_SIZE - 1)
            buf[n++] = *s;
        s++;
    }
    buf[n] = '\0';
    *p = s;
    return static_cast<size_t>(s - start);
}

void no_quota(char* s)
{
    if (s[0] == '"')
        std::memmove(s, s + 1, std::strlen(s + 1) + 1);
    size_t len = std::strlen(s);
    if (len > 0 && s[len - 1] == '"')
        s[len - 1] = '\0';
}

// Characters code page 437 lacks in what the line kept, since before.
static void note_missing(const pc::dosfile* f, int32_t before)
{
    if (pc::dos_missing_chars(f) != before)
        note(cfg_note_kind::missing, "", pc::dos_missing_chars(f) - before);
}

// A title line: at most 79 characters, its line feed removed; the rest of a
// longer line is dropped. A read that finds nothing leaves the title as it was.
static void read_title(char* title, int32_t number, pc::dosfile* f)
{
    char piece[TITLE_SIZE] = {};
    const int32_t missing_before = pc::dos_missing_chars(f);
    cfg_line++;
    if (pc::dos_gets(piece, TITLE_SIZE, f) == nullptr)
        return;
    size_t len = std::strlen(piece);
    if (len > 0 && piece[len - 1] == '\n')
        piece[len - 1] = '\0';
    std::memcpy(title, piece, TITLE_SIZE);
    if (pc::dos_line_cut(f))
        note(cfg_note_kind::title_cut, "", number);
    note_missing(f, missing_before);
}

static bool reading_ended(const pc::dosfile* f)
{
    return pc::dos_eof(f) || pc::dos_error(f);
}

// DELAY and RATE: the sound effects read their 16 bits without sign.
static void read_sound_value(const char* key, const char* value, int16_t* global)
{
    int64_t whole = 0;
    if (!scan_int(&value, global, &whole)) {
        note(cfg_note_kind::no_number, key);
        return;
    }
    if (whole < INT16_MIN || whole > UINT16_MAX)
        note(cfg_note_kind::wrapped, key, static_cast<uint16_t>(*global));
}

// The numbers of MENUDEFAULT are signed 16 bits.
static void note_wrapped_signed(int64_t whole, int16_t kept)
{
    if (whole < INT16_MIN || whole > INT16_MAX)
        note(cfg_note_kind::wrapped, "MENUDEFAULT", kept);
}

static void read_menudefault(const char* value)
{
    int16_t first = menudefault;
    int64_t whole = 0;
    if (scan_int(&value, &first, &whole)) {
        note_wrapped_signed(whole, first);
        menudefault = first;
        int16_t seconds = defaulttime;
        if (scan_int(&value, &seconds, &whole)) {
            note_wrapped_signed(whole, seconds);
            defaulttime = seconds;
            cfg_countdown_line = cfg_line;
            cfg_countdown_given = seconds;
        }
    } else {
        note(cfg_note_kind::no_number, "MENUDEFAULT");
    }
    menudefault = static_cast<int16_t>(menudefault - 1);
    if (menudefault < 0)
        menudefault = 0;
    cfg_default_line = cfg_line;
}

// An item text or comment longer than its buffer lost its end.
static void note_cut(const char* what, size_t length)
{
    if (length >= MENU_TEXT_SIZE)
        note(cfg_note_kind::token_cut, what, static_cast<int32_t>(length));
}

// One more item; false when the table is full and the line is ignored.
static bool read_menuitem(const char* value)
{
    item_lines++;
    if (menunum >= MENU_MAX) {
        note(cfg_note_kind::item_beyond, "", item_lines);
        return false;
    }
    char* item = static_cast<char*>(std::calloc(MENU_TEXT_SIZE, 1));
    if (item == nullptr)
        pc::out_of_memory();
    menuitem[menunum] = item;
    char* comment = static_cast<char*>(std::calloc(MENU_TEXT_SIZE, 1));
    if (comment == nullptr)
        pc::out_of_memory();
    menucomment[menunum] = comment;
    const size_t text_length = scan_token(&value, item);
    if (text_length > 0) {
        note_cut("text", text_length);
        note_cut("comment", scan_token(&value, comment));
    }
    no_quota(item);
    no_quota(comment);
    cfg_item_line[menunum] = cfg_line;
    menunum++;
    return true;
}

// A key whose line is in another section, or has no "=", is ignored.
static bool key_usable(const char* key, bool in_section, const char* value)
{
    if (!in_section) {
        note(cfg_note_kind::outside, key);
        return false;
    }
    if (value == nullptr) {
        note(cfg_note_kind::no_equals, key);
        return false;
    }
    return true;
}

// A line of no keyword is noted with its first word; a blank line is not.
static void note_unknown(const char* line)
{
    while (is_blank(*line))
        line++;
    size_t length = 0;
    while (line[length] != '\0' && !is_blank(line[length]))
        length++;
    if (length > 0)
        note(cfg_note_kind::unknown, line, static_cast<int32_t>(length));
}

// The notes describe the last reading only.
static void start_notes()
{
    cfg_line = 0;
    item_lines = 0;
    cfg_notes = 0;
    cfg_notes_dropped = 0;
    cfg_utf8 = false;
    cfg_page = pc::code_page::cp437;
    cfg_page_choice = pc::page_choice::by_default;
    cfg_page_name_unknown = false;
    cfg_file_read.clear();
    for (int64_t& line : cfg_item_line)
        line = 0;
    cfg_default_line = 0;
    cfg_countdown_line = 0;
    cfg_countdown_given = 0;
}

bool readcfg(const char* fname)
{
    start_notes();
    // Opened for reading only: the file is never written, and a read-only
    // file must serve like any other.
    // The page the environment names is the one the file was written in, as
    // the PC's code page was set before the program ran; an empty name names none.
    const char* page_name = std::getenv(CODE_PAGE_VARIABLE);
    pc::code_page named = pc::code_page::cp437;
    const bool is_named = page_name != nullptr && pc::code_page_named(page_name, &named);
    cfg_page_name_unknown = page_name != nullptr && *page_name != '\0' && !is_named;
    pc::dosfile* filecfg = pc::dos_open_text(fname, is_named ? &named : nullptr);
    if (filecfg == nullptr)
        return false;
    cfg_utf8 = pc::dos_utf8(filecfg);
    cfg_page = pc::dos_code_page(filecfg);
    cfg_page_choice = pc::dos_page_choice(filecfg);
    pc::chargen_load(cfg_page);
    cfg_file_read = pc::dos_name(filecfg);
    section setup_flag = section::none;
    char string[LINE_SIZE];
    for (;;) {
        const int32_t missing_before = pc::dos_missing_chars(filecfg);
        cfg_line++;
        if (pc::dos_gets(string, LINE_SIZE, filecfg) == nullptr)
            break;
        if (reading_ended(filecfg)) {
            // What the last read produced is not interpreted.
            note(pc::dos_error(filecfg) ? cfg_note_kind::read_error : cfg_note_kind::no_line_feed);
            break;
        }
        if (pc::dos_line_cut(filecfg))
            note(cfg_note_kind::line_cut, "", LINE_SIZE - 1);
        // A key's value starts behind the first "="; a key line without one is ignored.
        const char* eq = std::strchr(string, '=');
        const char* ptr = eq ? eq + 1 : nullptr;
        if (first_token_is(string, "#", false) || first_token_is(string, "//", false)) {
            // comment
        } else if (first_token_is(string, "[SOUND]", true)) {
            setup_flag = section::sound;
        } else if (first_token_is(string, "DELAY", true)) {
            if (key_usable("DELAY", setup_flag == section::sound, ptr))
                read_sound_value("DELAY", ptr, &DELAY);
        } else if (first_token_is(string, "RATE", true)) {
            if (key_usable("RATE", setup_flag == section::sound, ptr))
                read_sound_value("RATE", ptr, &RATE);
        } else if (first_token_is(string, "[TITLE]", true)) {
            read_title(title0, 1, filecfg);
            if (!reading_ended(filecfg))
                read_title(title1, 2, filecfg);
        } else if (first_token_is(string, "[MENUS]", true)) {
            setup_flag = section::menus;
        } else if (first_token_is(string, "MENUDEFAULT", true)) {
            if (key_usable("MENUDEFAULT", setup_flag == section::menus, ptr))
                read_menudefault(ptr);
        } else if (first_token_is(string, "MENUITEM", true)) {
            if (key_usable("MENUITEM", setup_flag == section::menus, ptr) && read_menuitem(ptr))
                note_missing(filecfg, missing_before);
        } else {
            note_unknown(string);
        }
        if (reading_ended(filecfg)) {
            if (pc::dos_error(filecfg))
                note(cfg_note_kind::read_error);
            break;
        }
    }
    if (defaulttime <= 0 || defaulttime >= COUNTDOWN_MAX_S)
        defaulttime = COUNTDOWN_MAX_S;
    pc::dos_close(filecfg);
    return true;
}
