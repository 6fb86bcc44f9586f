// The check of a configuration file. The reader is the one the menu uses: it
// notes every line it ignores or changes, and the check words those notes for
// the file's author, with what the menu then makes of the items, the default
// and the countdown.
#include "check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menu.h"
#include "../platform/pc/escape.h"
#include "../platform/pc/lifecycle.h"

static constexpr size_t KEY_SHOWN_MAX = CFG_WORD_SIZE - 1;  // characters of an unknown keyword quoted

// The notes of the file being checked, in the order of their lines.
static std::vector<int64_t> note_lines;
static std::vector<std::string> note_texts;
static int64_t notes_dropped = 0;

// Bytes as the screen shows them, written in the locale's character set; controls, the quote and
// the backslash escaped, so that blanks and ends are plain to see.
static std::string shown(const char* s, size_t limit)
{
    return pc::shown_text(s, limit, true, pc::locale_utf8());
}

// A name of the file system as the messages write it.
static std::string name_shown(const char* name)
{
    return pc::shown_text(name, std::strlen(name), false, pc::locale_utf8());
}

static void add_note(int64_t line, const std::string& text)
{
    if (note_texts.size() >= CFG_NOTES_MAX) {
        notes_dropped++;
        return;
    }
    // Notes made after the reading refer to earlier lines.
    const auto at = std::upper_bound(note_lines.begin(), note_lines.end(), line);
    note_texts.insert(note_texts.begin() + (at - note_lines.begin()), text);
    note_lines.insert(at, line);
}

static std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

static const char* section_of(const char* key)
{
    return (std::strcmp(key, "DELAY") == 0 || std::strcmp(key, "RATE") == 0) ? "[SOUND]" : "[MENUS]";
}

// The words of the reader's note i.
static std::string note_text(int i)
{
    const cfg_note& n = cfg_note_list[i];
    const std::string k = n.word;
    const int32_t value = n.value;
    const std::string v = std::to_string(value);
    switch (n.kind) {
    case cfg_note_kind::line_cut:
        return "longer than " + v + " characters: the rest of the line is ignored";
    case cfg_note_kind::no_equals:
        return k + " without \"=\": line ignored";
    case cfg_note_kind::unknown: {
        std::string word = shown(n.word, KEY_SHOWN_MAX);
        if (value > static_cast<int32_t>(KEY_SHOWN_MAX)) word += "...";
        return "unknown keyword " + quoted(word) + ": line ignored";
    }
    case cfg_note_kind::outside:
        return k + " outside the " + section_of(n.word) + " section: line ignored";
    case cfg_note_kind::no_number:
        if (k == "MENUDEFAULT")
            return k + " without a number behind \"=\": the default item moves up by one";
        return k + " without a number behind \"=\": " + k + " unchanged";
    case cfg_note_kind::wrapped:
        return k + ": number too large for 16 bits, wrapped to " + v;
    case cfg_note_kind::item_beyond:
        return "item " + v + " beyond the " + std::to_string(MENU_MAX) + " a menu holds: ignored";
    case cfg_note_kind::token_cut:
        return "item " + k + " of " + v + " characters cut to " + std::to_string(MENU_TEXT_SIZE - 1);
    case cfg_note_kind::title_cut:
        return "title " + v + " longer than " + std::to_string(TITLE_SIZE - 1) + " characters: cut to " +
               std::to_string(TITLE_SIZE - 1);
    case cfg_note_kind::missing:
        return v + (value == 1 ? " character" : " characters") + " not in code page " +
               std::to_string(pc::code_page_number(cfg_page)) + ": shown as \"?\"";
    case cfg_note_kind::no_line_feed:
        return "last line without a line feed: ignored";
    case cfg_note_kind::read_error:
        return "read error: the rest of the file is not read";
    }
    return "";
}

static void start_notes()
{
    note_lines.clear();
    note_texts.clear();
    notes_dropped = 0;
}

// The reader's notes, then what it leaves for the menu to adjust and the
// cuts of the screen.
static void words_of_the_reading()
{
    for (int32_t i = 0; i < cfg_notes; i++)
        add_note(cfg_note_list[i].line, note_text(i));
    notes_dropped = cfg_notes_dropped;
    for (int i = 0; i < menunum; i++) {
        const std::string n = std::to_string(i + 1);
        const size_t text_len = std::strlen(menuitem[i]), comment_len = std::strlen(menucomment[i]);
        if (text_len > static_cast<size_t>(ITEM_SHOWN_MAX))
            add_note(cfg_item_line[i], "item " + n + ": text of " + std::to_string(text_len) + " characters shown cut to " +
                                       std::to_string(ITEM_SHOWN_MAX));
        if (comment_len > static_cast<size_t>(COMMENT_SHOWN_MAX))
            add_note(cfg_item_line[i], "item " + n + ": comment of " + std::to_string(comment_len) +
                                       " characters shown cut to " + std::to_string(COMMENT_SHOWN_MAX));
    }
    if (cfg_countdown_line > 0 && (cfg_countdown_given < 1 || cfg_countdown_given > COUNTDOWN_MAX_S))
        add_note(cfg_countdown_line, "countdown " + std::to_string(cfg_countdown_given) + " outside 1-59: " +
                                         std::to_string(COUNTDOWN_MAX_S) + " used");
    if (cfg_default_line > 0 && menunum > 0 && first_highlighted() != menudefault)
        add_note(cfg_default_line, "default item " + std::to_string(menudefault + 1) + ", but the menu has " +
                                       std::to_string(menunum) + (menunum == 1 ? " item" : " items") + ": item " +
                                       std::to_string(first_highlighted() + 1) + " highlighted first");
}

// The page the file was read in, and why: a file that 437 holds, or one not
// in UTF-8 when no page is named, is read as it always was and said so.
static std::string read_as()
{
    const std::string page = "code page " + std::to_string(pc::code_page_number(cfg_page));
    std::string why;
    switch (cfg_page_choice) {
    case pc::page_choice::by_default:
        why = cfg_utf8 ? "UTF-8" : page;
        break;
    case pc::page_choice::holds_all:
        why = "UTF-8 in " + page + ", the first that holds every character";
        break;
    case pc::page_choice::holds_most:
        why = "UTF-8 in " + page + ": no code page holds every character, this one holds the most letters";
        break;
    case pc::page_choice::named:
        why = (cfg_utf8 ? "UTF-8 in " : "") + page + ", named by " + CODE_PAGE_VARIABLE;
        break;
    }
    if (cfg_page_name_unknown)
        why += std::string(" (") + CODE_PAGE_VARIABLE + "=\"" + name_shown(std::getenv(CODE_PAGE_VARIABLE)) +
               "\" names no code page this PC has)";
    return why;
}

static std::string where(const char* fname)
{
    if (std::strchr(fname, '/') != nullptr) return "";
    char* cwd = getcwd(nullptr, 0);
    std::string dir = cwd ? name_shown(cwd) : ".";
    std::free(cwd);
    return " in " + dir;
}

static std::string open_failure(const char* fname, int err)
{
    if (err == ENOENT) return "no file " + name_shown(fname) + where(fname);
    const char* why = err == EINVAL ? "not a regular file" : std::strerror(err);
    return "cannot read " + name_shown(fname) + where(fname) + ": " + why;
}

int16_t check_cfg(const char* fname, std::FILE* out)
{
    if (*fname == '\0') {
        std::fprintf(out, "no configuration file name: no menu\n");
        return pc::EXIT_NO_MENU;
    }
    start_notes();
    const bool opened = readcfg(fname);
    const int err = errno;
    if (!opened) {
        std::fprintf(out, "%s: no menu\n", open_failure(fname, err).c_str());
        return pc::EXIT_NO_MENU;
    }
    words_of_the_reading();
    std::fprintf(out, "file: %s%s, read as %s\n", name_shown(cfg_file_read.c_str()).c_str(), where(fname).c_str(),
                 read_as().c_str());
    std::fprintf(out, "title 1: \"%s\"\n", shown(title0, TITLE_SIZE).c_str());
    std::fprintf(out, "title 2: \"%s\"\n", shown(title1, TITLE_SIZE).c_str());
    for (int i = 0; i < menunum; i++)
        std::fprintf(out, "item %d: \"%s\" comment \"%s\"\n", i + 1, shown(menuitem[i], ITEM_SHOWN_MAX).c_str(),
                     shown(menucomment[i], COMMENT_SHOWN_MAX).c_str());
    if (menunum > 0)
        std::fprintf(out, "highlighted first: item %d\n", first_highlighted() + 1);
    std::fprintf(out, "countdown: %d s\n", defaulttime);
    std::fprintf(out, "DELAY: %u\n", static_cast<unsigned>(static_cast<uint16_t>(DELAY)));
    std::fprintf(out, "RATE: %u\n", static_cast<unsigned>(static_cast<uint16_t>(RATE)));
    for (size_t i = 0; i < note_texts.size(); i++)
        std::fprintf(out, "line %lld: %s\n", static_cast<long long>(note_lines[i]), note_texts[i].c_str());
    if (notes_dropped > 0)
        std::fprintf(out, "... and %lld more lines of notes\n", static_cast<long long>(notes_dropped));
    if (menunum == 0) {
        std::fprintf(out, "no item: no menu\n");
        return pc::EXIT_NO_MENU;
    }
    return EXIT_SUCCESS;
}

void no_menu_message(const char* prog, const char* fname, bool opened, int open_errno)
{
    std::string why;
    if (fname == nullptr || *fname == '\0')
        why = "the program's name gives no configuration file name";
    else if (!opened)
        why = open_failure(fname, open_errno);
    else
        why = name_shown(cfg_file_read.c_str()) + where(fname) + " lists no item";  // the file read, in its own spelling
    // One write, without the formatting machinery of stdio: a run that ends
    // here should cost no more than one that says nothing.
    const std::string line = std::string(prog) + ": no menu: " + why + " (" + prog + " --check tells more)\n";
    ssize_t n;
    do n = ::write(STDERR_FILENO, line.data(), line.size());
    while (n < 0 && errno == EINTR);
}
