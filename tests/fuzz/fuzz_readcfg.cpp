// Fuzz target of the configuration reader: any bytes as the configuration
// file, read once plainly and once under the check (whose report goes to
// /dev/null); each time the limits the rest of the program relies on are checked, the
// table is freed as the run of the program frees it and the globals are put
// back to their initial values, so that every input starts from the same state
// and LeakSanitizer sees a table left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include "menu/check.h"
#include "menu/menu.h"

static char cfg_path[4096] = "";              // the file every input is written to
static std::FILE* report = nullptr;            // where the check's report goes

static void fail(const char* what)
{
    std::fprintf(stderr, "readcfg invariant broken: %s\n", what);
    std::abort();
}

// A text buffer of size bytes must hold a terminator, so at most size-1 characters.
static void check_text(const char* text, size_t size, const char* what)
{
    if (text == nullptr)
        fail(what);
    if (std::memchr(text, '\0', size) == nullptr)
        fail(what);
}

static void remove_file()
{
    unlink(cfg_path);
    char* slash = std::strrchr(cfg_path, '/');
    if (slash != nullptr) {
        *slash = '\0';
        rmdir(cfg_path);
    }
}

static void private_file()
{
    const char* base = std::getenv("TMPDIR");
    std::snprintf(cfg_path, sizeof cfg_path, "%s/fuzz_readcfg.XXXXXX", base ? base : "/tmp");
    if (mkdtemp(cfg_path) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::strncat(cfg_path, "/menu.CFG", sizeof cfg_path - std::strlen(cfg_path) - 1);
    std::atexit(remove_file);
}

static void write_file(const uint8_t* data, size_t size)
{
    int fd = open(cfg_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(cfg_path);
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror("write");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

static void check_results()
{
    if (menunum < 0 || menunum > MENU_MAX)
        fail("menunum outside 0..20");
    for (int i = 0; i < menunum; i++) {
        check_text(menuitem[i], MENU_TEXT_SIZE, "item text");
        check_text(menucomment[i], MENU_TEXT_SIZE, "item comment");
    }
    for (int i = menunum; i < MENU_MAX; i++)
        if (menuitem[i] != nullptr || menucomment[i] != nullptr)
            fail("entry beyond menunum");
    check_text(title0, TITLE_SIZE, "first title");
    check_text(title1, TITLE_SIZE, "second title");
    if (menudefault < 0)
        fail("menudefault below 0");
    if (menunum > 0 && (defaulttime < 1 || defaulttime > 60))
        fail("defaulttime outside 1..60");
    if (cfg_notes < 0 || cfg_notes > CFG_NOTES_MAX)
        fail("notes beyond their list");
    for (int i = 0; i < cfg_notes; i++) {
        check_text(cfg_note_list[i].word, CFG_WORD_SIZE, "note word");
        if (cfg_note_list[i].line < 1 || (i > 0 && cfg_note_list[i].line < cfg_note_list[i - 1].line))
            fail("notes out of the order of their lines");
    }
    for (int i = 0; i < menunum; i++)
        if (cfg_item_line[i] < 1)
            fail("item of no line");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (cfg_path[0] == '\0')
        private_file();
    write_file(data, size);
    readcfg(cfg_path);
    check_results();
    menu_reset();
    if (report == nullptr)
        report = std::fopen("/dev/null", "w");
    if (report == nullptr)
        fail("no /dev/null for the report");
    check_cfg(cfg_path, report);
    check_results();
    menu_reset();
    return 0;
}
