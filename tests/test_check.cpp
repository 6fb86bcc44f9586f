// The check of a configuration file: the report on each kind of line the
// reader ignores or changes, and the menu it reports, which must be the menu
// the reader loads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menu/check.h"
#include "menu/menu.h"
#include "platform/pc/cp437.h"
#include "platform/pc/escape.h"
#include "testutil.h"

namespace {

// The report check_cfg writes, as lines.
struct report {
    // The return value of check_cfg: the tests below expect 0 when the file gives at least one
    // menu item and 255 when there is no menu.
    int16_t status = 0;
    std::vector<std::string> lines;
};

// Runs check_cfg with an in-memory stream in place of a terminal or file, then cuts the text into
// lines. The path is passed on as given, so a relative name is looked up in the current directory.
report check(const std::string& path)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    EXPECT_NE(out, nullptr);
    report r;
    r.status = check_cfg(path.c_str(), out);
    // Closing comes before the text is read: open_memstream brings text and size up to date on a
    // flush or close. The buffer then belongs to this function, which copies and frees it.
    std::fclose(out);
    std::string all(text, size);
    std::free(text);
    // Splits at line feeds without making an empty line after the last one: "a\nb\n" gives "a" and
    // "b". If the final line feed is missing, end becomes the size, the rest is taken as a line,
    // and at moves past the size, which ends the loop. An empty report gives no lines.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        r.lines.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return r;
}

// Picks the notes out of a report in their order. rfind with position 0 can match at the start of
// the line only, so an item whose text contains "line " is not taken for a note.
std::vector<std::string> notes_of(const report& r)
{
    std::vector<std::string> notes;
    for (const auto& l : r.lines)
        if (l.rfind("line ", 0) == 0) notes.push_back(l);
    return notes;
}

// The report is written in the locale's character set: these checks run in
// a UTF-8 locale unless they say otherwise.
class Check : public ::testing::Test {
protected:
    scratch_dir dir;
    std::string saved_lc_all;
    bool had_lc_all = false;
    void SetUp() override
    {
        // The value is copied into saved_lc_all before setenv runs, because setenv may invalidate
        // the pointer getenv returned.
        const char* v = std::getenv("LC_ALL");
        had_lc_all = v != nullptr;
        saved_lc_all = v ? v : "";
        setenv("LC_ALL", "C.UTF-8", 1);
        reset_cfg_globals();
        scratch_make(&dir, "menu-check-", true);
    }
    void TearDown() override
    {
        reset_cfg_globals();
        scratch_remove(&dir);
        // An LC_ALL that was unset is removed again, not set to "": had_lc_all keeps these two
        // cases apart, which saved_lc_all alone could not.
        if (had_lc_all) setenv("LC_ALL", saved_lc_all.c_str(), 1);
        else unsetenv("LC_ALL");
    }
    // Resets the globals first, so a test can call this repeatedly without items or notes of one
    // input showing up in the next. The bytes go to T.CFG, the name the expected "file:" lines
    // carry.
    report check_bytes(const std::string& bytes)
    {
        reset_cfg_globals();
        EXPECT_TRUE(write_file("T.CFG", bytes));
        return check("T.CFG");
    }
};

std::string items(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++) s += "MENUITEM=i" + std::to_string(i) + " c\n";
    return s;
}

// One input and the complete list of notes it must draw, in report order; an additional note fails
// the case as much as a missing one.
struct note_case {
    const char* what;
    std::string bytes;
    std::vector<std::string> notes;            // "line N: reason"
};

// Where the numbers come from: 70000 - 65536 = 4464 and 65538 - 65536 = 2 for the wrapped values.
// The quoted comment has 256 letters plus two quotes, 258; cut to 255 it keeps the opening quote
// and 254 letters, which are then cut to 80 for display. In the long line, the MENUITEM behind the
// 2000 letters must not turn into an item.
const std::vector<note_case> note_cases = {
    {"key without =", "[SOUND]\nDELAY 5\n[MENUS]\nMENUITEM=a b\n", {"line 2: DELAY without \"=\": line ignored"}},
    {"unknown keyword", "[MENUS]\nMENUITEM=a b\n  MENUITME=c d\n",
     {"line 3: unknown keyword \"MENUITME=c\": line ignored"}},
    {"unknown header", "[MENU]\n[MENUS]\nMENUITEM=a b\n", {"line 1: unknown keyword \"[MENU]\": line ignored"}},
    {"key before any section", "MENUITEM=a b\n[MENUS]\nMENUITEM=c d\n",
     {"line 1: MENUITEM outside the [MENUS] section: line ignored"}},
    {"sound key in the menus section", "[MENUS]\nMENUITEM=a b\nRATE=5\n",
     {"line 3: RATE outside the [SOUND] section: line ignored"}},
    {"no number", "[SOUND]\nDELAY=slow\n[MENUS]\nMENUITEM=a b\n",
     {"line 2: DELAY without a number behind \"=\": DELAY unchanged"}},
    {"item beyond the 20th", "[MENUS]\n" + items(21), {"line 22: item 21 beyond the 20 a menu holds: ignored"}},
    {"text token cut", "[MENUS]\nMENUITEM=" + std::string(300, 'a') + " b\n",
     {"line 2: item text of 300 characters cut to 255", "line 2: item 1: text of 255 characters shown cut to 76"}},
    {"comment token cut", "[MENUS]\nMENUITEM=a \"" + std::string(256, 'c') + "\"\n",
     {"line 2: item comment of 258 characters cut to 255",
      "line 2: item 1: comment of 254 characters shown cut to 80"}},
    {"text shown cut", "[MENUS]\nMENUITEM=" + std::string(77, 't') + " b\n",
     {"line 2: item 1: text of 77 characters shown cut to 76"}},
    {"comment shown cut", "[MENUS]\nMENUITEM=a b\nMENUITEM=a " + std::string(81, 'c') + "\n",
     {"line 3: item 2: comment of 81 characters shown cut to 80"}},
    {"first title cut", "[TITLE]\n" + std::string(80, 'x') + "\nB\n[MENUS]\nMENUITEM=a b\n",
     {"line 2: title 1 longer than 79 characters: cut to 79"}},
    {"second title cut", "[MENUS]\nMENUITEM=a b\n[TITLE]\nA\n" + std::string(200, 'x') + "\n",
     {"line 5: title 2 longer than 79 characters: cut to 79"}},
    {"countdown 75", "[MENUS]\nMENUDEFAULT=1 75\nMENUITEM=a b\n", {"line 2: countdown 75 outside 1-59: 60 used"}},
    {"countdown 0", "[MENUS]\nMENUITEM=a b\nMENUDEFAULT=1 0\n", {"line 3: countdown 0 outside 1-59: 60 used"}},
    {"the last countdown counts", "[MENUS]\nMENUDEFAULT=1 -3\nMENUDEFAULT=1 20\nMENUDEFAULT=1 99\nMENUITEM=a b\n",
     {"line 4: countdown 99 outside 1-59: 60 used"}},
    {"default beyond the items", "[MENUS]\nMENUDEFAULT=4 10\n" + items(3),
     {"line 2: default item 4, but the menu has 3 items: item 1 highlighted first"}},
    {"sound number wrapped", "[SOUND]\nDELAY=70000\n[MENUS]\nMENUITEM=a b\n",
     {"line 2: DELAY: number too large for 16 bits, wrapped to 4464"}},
    {"default wrapped", "[MENUS]\nMENUDEFAULT=65538 5\n" + items(2),
     {"line 2: MENUDEFAULT: number too large for 16 bits, wrapped to 2"}},
    {"last line without a line feed", "[MENUS]\nMENUITEM=a b\nMENUITEM=c d",
     {"line 3: last line without a line feed: ignored"}},
    {"last line cut off by Ctrl-Z", "[MENUS]\nMENUITEM=a b\n\nMENUITEM=c d\x1a\n",
     {"line 4: last line without a line feed: ignored"}},
    {"characters shown as ?", "[MENUS]\nMENUITEM=a\xE2\x9C\x93 \xE2\x9C\x93\xE2\x9C\x97\n",
     {"line 2: 3 characters not in code page 437: shown as \"?\""}},
    {"a question mark of the file is no missing character", "[TITLE]\n\xC3\xA9?\xE2\x9C\x93\nB\n[MENUS]\nMENUITEM=a b\n",
     {"line 2: 1 character not in code page 437: shown as \"?\""}},
    {"long line", "[MENUS]\n# " + std::string(2000, 'c') + "MENUITEM=Injected x\nMENUITEM=a b\n",
     {"line 2: longer than 1023 characters: the rest of the line is ignored"}},
    {"lines counted through the titles", "[TITLE]\nA\nB\nFOO\n[MENUS]\nMENUITEM=a b\n",
     {"line 4: unknown keyword \"FOO\": line ignored"}},
    {"lines counted through CR LF and blank lines", "\r\n\n[SOUND]\r\n\r\nRATE\r\n[MENUS]\nMENUITEM=a b\n",
     {"line 5: RATE without \"=\": line ignored"}},
};

TEST_F(Check, EachKindOfNote)
{
    for (const auto& c : note_cases) {
        SCOPED_TRACE(c.what);
        const report r = check_bytes(c.bytes);
        // Every input in the table has a valid item besides its fault, so a note alone must not
        // change the status.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(notes_of(r), c.notes);
    }
}

// Comments, blank lines and the values the reader takes as they are draw no note.
TEST_F(Check, CleanFileHasNoNotes)
{
    // The leading line feed keeps the added lines apart from the example's last line. The values
    // sit at edges that must pass silently: 40000 is above the signed 16-bit range, -1 is
    // negative, and 59 is the longest countdown taken without a note.
    const report r = check_bytes(read_file(FIXTURES_DIR "/../../examples/menu.CFG") +
                                 "\n  \n# note\n[SOUND]\nDELAY=40000\nRATE=-1\n[MENUS]\nMENUDEFAULT=1 59\n");
    EXPECT_EQ(r.status, 0);
    // The message is evaluated only when the expectation fails, so element 0 is read only if there
    // is a note.
    EXPECT_TRUE(notes_of(r).empty()) << notes_of(r)[0];
}

TEST_F(Check, Summary)
{
    // The byte order mark must not become part of the [TITLE] header. Quotes and backslashes in
    // the texts come back escaped, and the tab as \x09.
    const report r = check_bytes("\xEF\xBB\xBF[TITLE]\nCaf\xC3\xA9 \"x\"\n\tB \n[SOUND]\nDELAY=40000\nRATE=300\n"
                                 "[MENUS]\nMENUDEFAULT=2 15\nMENUITEM=One \"First\"\nMENUITEM=\xE2\x95\x90\\ x\n");
    const std::vector<std::string> want = {
        "file: T.CFG in " + dir.path + ", read as UTF-8",
        "title 1: \"Caf\xC3\xA9 \\\"x\\\"\"",
        "title 2: \"\\x09B \"",
        "item 1: \"One\" comment \"First\"",
        "item 2: \"\xE2\x95\x90\\\\\" comment \"x\"",
        "highlighted first: item 2",
        "countdown: 15 s",
        "DELAY: 40000",
        "RATE: 300",
    };
    EXPECT_EQ(r.lines, want);
    EXPECT_EQ(r.status, 0);
    // A lone FF byte cannot occur in UTF-8, so this file has to be read as code page 437.
    EXPECT_EQ(check_bytes("[MENUS]\nMENUITEM=a \xFF\n").lines[0], "file: T.CFG in " + dir.path + ", read as code page 437");
}

// In a locale that is not UTF-8 nothing from the file reaches the terminal
// beyond ASCII: the glyph of BE in UTF-8 ends in 9B, CSI to an 8-bit terminal.
TEST_F(Check, EightBitLocaleGetsAsciiOnly)
{
    setenv("LC_ALL", "C", 1);
    // The literals are split after the hex escapes because an escape takes in all hex digits that
    // follow: "\xBE2J" in one piece would be read as the escape BE2.
    ASSERT_TRUE(write_file("\xC3\xA9.CFG", "[TITLE]\n\xBE" "2J\n\xBE" "31m\n[MENUS]\nMENUITEM=\x9B" "2J \xC9\xCD\n"));
    const report r = check("\xC3\xA9.CFG");
    const std::vector<std::string> want = {
        "file: \\xC3\\xA9.CFG in " + dir.path + ", read as code page 437",
        "title 1: \"\\xBE2J\"",
        "title 2: \"\\xBE31m\"",
        "item 1: \"\\x9B2J\" comment \"\\xC9\\xCD\"",
        "highlighted first: item 1",
        "countdown: 60 s",
        "DELAY: 30000",
        "RATE: 200",
    };
    EXPECT_EQ(r.lines, want);
    for (const std::string& l : r.lines)
        for (unsigned char b : l) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << l;
}

// The file named is the one read, in whatever spelling the lookup found it.
TEST_F(Check, NamesTheFileRead)
{
    // The directory created next has exactly the name asked for, so the lookup must pass over it
    // and settle on the regular file in the other spelling.
    ASSERT_TRUE(write_file("MENU.cfg", "[MENUS]\nMENUITEM=a b\n"));
    ASSERT_EQ(mkdir("menu.CFG", 0755), 0);
    const report r = check("menu.CFG");
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0], "file: MENU.cfg in " + dir.path + ", read as code page 437");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Check, NoMenu)
{
    // Titles and a section header without an item still count as no menu.
    report r = check_bytes("[TITLE]\nA\nB\n[MENUS]\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.lines.back(), "no item: no menu");
    reset_cfg_globals();
    r = check("ABSENT.CFG");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.lines, std::vector<std::string>{"no file ABSENT.CFG in " + dir.path + ": no menu"});
    reset_cfg_globals();
    r = check(".");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.lines, std::vector<std::string>{"cannot read . in " + dir.path + ": Is a directory: no menu"});
    r = check("");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.lines, std::vector<std::string>{"no configuration file name: no menu"});
}

// A file of nothing but faults gets its first notes and a count of the rest.
TEST_F(Check, NotesOfAHugeFileAreCounted)
{
    std::string bytes = "[MENUS]\nMENUITEM=a b\n";
    // Each "x" line is an unknown keyword and draws one note: of the 5000, 1000 are printed and
    // the last line counts the other 4000.
    for (int i = 0; i < 5000; i++) bytes += "x\n";
    const report r = check_bytes(bytes);
    EXPECT_EQ(notes_of(r).size(), 1000u);
    EXPECT_EQ(r.lines.back(), "... and 4000 more lines of notes");
}

// The plain reading, as the menu does it, keeps its notes with their values
// and the lines the settings came from; the next reading starts afresh.
TEST_F(Check, TheReaderKeepsNotesWithTheirValues)
{
    ASSERT_TRUE(write_file("T.CFG", "[SOUND]\nRATE=70000\n  " + std::string(30, 'W') + " tail\n[MENUS]\n"
                                    "MENUDEFAULT=9 0\nMENUITEM=a b\nMENUITEM=c d\nMENUDEFAULT=2\n"));
    ASSERT_TRUE(readcfg("T.CFG"));
    ASSERT_EQ(cfg_notes, 2);
    EXPECT_EQ(cfg_note_list[0].line, 2);
    EXPECT_TRUE(cfg_note_list[0].kind == cfg_note_kind::wrapped);
    EXPECT_EQ(cfg_note_list[0].value, 70000 - 65536);
    EXPECT_STREQ(cfg_note_list[0].word, "RATE");
    EXPECT_EQ(cfg_note_list[1].line, 3);
    EXPECT_TRUE(cfg_note_list[1].kind == cfg_note_kind::unknown);
    // For an unknown keyword, value is the full length of the word, 30, without the indent and "
    // tail", even though word holds at most CFG_WORD_SIZE - 1 characters of it.
    EXPECT_EQ(cfg_note_list[1].value, 30);
    EXPECT_EQ(cfg_note_list[1].word, std::string(CFG_WORD_SIZE - 1, 'W'));
    EXPECT_EQ(cfg_notes_dropped, 0);
    EXPECT_FALSE(cfg_utf8);
    EXPECT_EQ(cfg_item_line[0], 6);
    EXPECT_EQ(cfg_item_line[1], 7);
    EXPECT_EQ(cfg_default_line, 8);
    EXPECT_EQ(cfg_countdown_line, 5);
    EXPECT_EQ(cfg_countdown_given, 0);

    reset_cfg_globals();
    ASSERT_TRUE(write_file("T.CFG", "\xEF\xBB\xBF[MENUS]\nMENUITEM=e f\n"));
    ASSERT_TRUE(readcfg("T.CFG"));
    EXPECT_EQ(cfg_notes, 0);
    EXPECT_TRUE(cfg_utf8);
    EXPECT_EQ(cfg_item_line[0], 2);
    // The first reading had 7 here; 0 means that no line supplied the entry.
    EXPECT_EQ(cfg_item_line[1], 0);
    EXPECT_EQ(cfg_default_line, 0);
    EXPECT_EQ(cfg_countdown_line, 0);
}

// The rule the menu and the check share: the default when the menu has that
// item, else the first.
TEST_F(Check, FirstHighlighted)
{
    // The default counts from 0: with 3 items, 2 is the last valid one and 3 already falls back to
    // 0, as does -1.
    struct { int16_t items, menudefault, want; } cases[] = {
        {3, 0, 0}, {3, 2, 2}, {3, 3, 0}, {3, 19, 0}, {3, -1, 0}, {1, 0, 0}, {MENU_MAX, MENU_MAX - 1, MENU_MAX - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, default " + std::to_string(c.menudefault));
        menunum = c.items;
        menudefault = c.menudefault;
        EXPECT_EQ(first_highlighted(), c.want);
    }
    // The cases set item counts with no texts behind them, so the count returns to 0 before
    // TearDown resets the globals.
    menunum = 0;
}

// The menu part of a report: items, the item highlighted first, the countdown.
std::vector<std::string> menu_lines(const std::vector<std::string>& lines)
{
    // Notes begin with "line " and drop out here, as do titles and sound values, which leaves what
    // can be compared with the loaded globals.
    std::vector<std::string> v;
    for (const auto& l : lines)
        if (l.rfind("item ", 0) == 0 || l.rfind("highlighted first: ", 0) == 0 || l.rfind("countdown: ", 0) == 0)
            v.push_back(l);
    return v;
}

// For every file of the fuzz corpus, the menu the check reports is the menu
// the reader loads without it.
TEST_F(Check, CorpusReportsWhatTheReaderLoads)
{
    const std::string corpus = FIXTURES_DIR "/../fuzz/corpus";
    DIR* d = opendir(corpus.c_str());
    ASSERT_NE(d, nullptr) << corpus;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    // readdir gives no particular order; sorting makes failures appear in the same sequence on
    // every run.
    std::sort(names.begin(), names.end());
    // Without a minimum, an empty directory would let the loop below pass without testing
    // anything.
    ASSERT_GT(names.size(), 100u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string path = corpus + "/" + name;
        reset_cfg_globals();
        // The result is not tested, since files that load no menu are compared too.
        readcfg(path.c_str());
        std::vector<std::string> want;
        // The expected lines are built as strings now, because the reset before the check clears
        // the globals they come from.
        for (int i = 0; i < menunum; i++)
            want.push_back("item " + std::to_string(i + 1) + ": \"" + pc::shown_text(menuitem[i], ITEM_SHOWN_MAX, true, true) +
                           "\" comment \"" + pc::shown_text(menucomment[i], COMMENT_SHOWN_MAX, true, true) + "\"");
        if (menunum > 0)
            want.push_back("highlighted first: item " + std::to_string(menudefault < menunum ? menudefault + 1 : 1));
        want.push_back("countdown: " + std::to_string(defaulttime) + " s");
        // Saved before the reset for the same reason: the status is compared after the check has
        // done its own reading.
        const int16_t loaded = menunum;
        reset_cfg_globals();
        const report r = check(path);
        EXPECT_EQ(menu_lines(r.lines), want);
        EXPECT_EQ(r.status, loaded > 0 ? 0 : 255);
    }
}

}  // namespace
