// The configuration reader: DOS text lines, the keyword table, the sections,
// the values and the title lines, over small files written to a scratch
// directory (the reader looks its file up in the current directory).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "menu/menu.h"
#include "testutil.h"

namespace {

using namespace std::string_literals;
using items_t = std::vector<std::pair<std::string, std::string>>;

// Everything the reader fills, in a form that compares and prints.
struct cfg_state {
    // The member defaults describe what an opened file that sets nothing leaves behind. A row of
    // the table therefore names just the values it expects to differ, and a plain {} means that no
    // line of the file had an effect.
    std::string t0 = "";
    // Titles hold up to 79 characters: an 80-character line expects its first 79, and the rest of
    // that line is dropped rather than read as the second title. A title cut off by the end of the
    // file still counts, unlike an unterminated key line.
    std::string t1 = "";
    // Text and comment in file order. Tokens are cut to 255 characters before their quotes come
    // off, so a quote followed by 300 letters is cut to the quote and 254 letters and expects 254
    // letters here.
    items_t items = {};
    // Counted from 0 while the file counts from 1: MENUDEFAULT=3 expects 2, and 0 or a negative
    // number expects 0. The number of items sets no limit, so 15 expects 14. The lowering also
    // happens when no number follows the =: after a 3 has left 2, MENUDEFAULT=x expects 1.
    int menudefault = 0;
    // Values outside 1 to 59 end up as 60 too, as the rows for 0, -3, 60 and 99 show. The number
    // is reduced to 16 bits before that check: 65541 - 65536 = 5 is a valid countdown.
    int defaulttime = 60;                      // the countdown an opened file without one gets
    // Numbers keep their low 16 bits, read as signed: 40000 expects 40000 - 65536 = -25536. Twenty
    // nines are 10^20 - 1, and 10^20 is a multiple of 65536, so what remains is -1, and 1 when
    // negated.
    int delay = 30000;
    int rate = 200;
    // Compares all members, so a row also fails when a line changes a setting that it should have
    // left alone.
    bool operator==(const cfg_state&) const = default;
};

// GoogleTest finds this operator through the argument's type and uses it to print both sides of a
// failed comparison. Bytes go out as they are, so control characters in a title or item are not
// escaped.
std::ostream& operator<<(std::ostream& os, const cfg_state& s)
{
    os << "{t0=\"" << s.t0 << "\" t1=\"" << s.t1 << "\" items=[";
    for (const auto& [item, comment] : s.items)
        os << " (\"" << item << "\",\"" << comment << "\")";
    return os << " ] menudefault=" << s.menudefault << " defaulttime=" << s.defaulttime
              << " DELAY=" << s.delay << " RATE=" << s.rate << "}";
}

// Copies the reader's globals into strings of its own, so the result stays valid when the globals
// are reset or another file is loaded.
cfg_state current()
{
    cfg_state s;
    s.t0 = title0;
    s.t1 = title1;
    // Entries from menunum up are not looked at, so leftovers there cannot make a comparison fail.
    for (int i = 0; i < menunum; i++)
        s.items.emplace_back(menuitem[i], menucomment[i]);
    s.menudefault = menudefault;
    s.defaulttime = defaulttime;
    s.delay = DELAY;
    s.rate = RATE;
    return s;
}

// Gives each test default globals and a scratch directory of its own. Files are written and read
// by bare name, so the tests depend on that directory being the current one while they run.
class ReadCfg : public ::testing::Test {
protected:
    scratch_dir dir;

    void SetUp() override
    {
        reset_cfg_globals();
        scratch_make(&dir, "menu-readcfg-", true);
    }
    void TearDown() override
    {
        // The globals outlive the fixture object, so they are put back for whatever test runs next
        // in the same process.
        reset_cfg_globals();
        scratch_remove(&dir);
    }
    // ASSERT_TRUE can be used only in a function returning void, which is why the writing is split
    // from load(). On failure it leaves this function alone: the caller carries on, with the test
    // already marked as failed.
    static void write(const std::string& name, const std::string& bytes) { ASSERT_TRUE(write_file(name, bytes)) << name; }
    // Does not reset the globals first. A second load in the same test builds on what the first
    // one left, so a caller that wants a fresh result calls reset_cfg_globals() before it.
    static cfg_state load(const std::string& bytes)
    {
        write("T.CFG", bytes);
        readcfg("T.CFG");
        return current();
    }
};

struct cfg_case {
    const char* what;
    // A std::string, so that a file may contain NUL bytes. Such rows need the s suffix on the
    // literal: without it the conversion stops at the first NUL and the row tests a shorter file.
    std::string bytes;
    // Designated initializers must follow the order in which cfg_state declares its members.
    cfg_state want;
};

// The long rows are built around the limit of 1023 characters a line: "# " and 1021 letters make
// 1023, as do "MENUITEM=a " (11 characters) and 1012 letters. Whatever is appended to them lies
// just beyond the limit and must neither count nor start a line of its own. Keep these sums when
// changing a prefix.
const std::vector<cfg_case> cases = {
    // Keyword 1 and 2: comments, exact bytes, anywhere.
    {"hash comment hides a key", "[SOUND]\n#DELAY=5\n# DELAY=6\n", {}},
    {"hash comment hides a header", "#[SOUND]\nDELAY=5\n", {}},
    {"slashes comment hides a header", "// [SOUND]\nDELAY=5\n", {}},
    {"one slash is no comment and no header", "/[SOUND]\nDELAY=5\n", {}},
    {"comment behind blanks", "[SOUND]\n \t//DELAY=5\n", {}},
    // Keyword 3: [SOUND].
    {"sound header any case, text behind it in the token", "  [SoUnD]xyz\ndelay=5\n", {.delay = 5}},
    {"sound header needs the whole keyword", "[SOUND\nDELAY=5\n", {}},
    // Keywords 4 and 5: DELAY and RATE.
    {"DELAY plain", "[SOUND]\nDELAY=1234\n", {.delay = 1234}},
    {"delay with blanks around =", "[SOUND]\ndelay = 1234\n", {.delay = 1234}},
    {"Delay behind blanks", "[SOUND]\n \t Delay=1234\n", {.delay = 1234}},
    {"DELAYTIME sets DELAY", "[SOUND]\nDELAYTIME=1234\n", {.delay = 1234}},
    {"DEL AY sets nothing", "[SOUND]\nDEL AY=5\n", {}},
    {"number ends at a non-digit", "[SOUND]\nDELAY=250ms\n", {.delay = 250}},
    {"no number keeps the value", "[SOUND]\nDELAY=\nRATE=slow\n", {}},
    {"negative", "[SOUND]\nDELAY=-1\n", {.delay = -1}},
    {"plus sign", "[SOUND]\nRATE=+7\n", {.rate = 7}},
    {"sign without digits", "[SOUND]\nRATE=- 7\n", {}},
    {"above 32767 keeps 16 bits", "[SOUND]\nDELAY=40000\n", {.delay = 40000 - 65536}},
    {"65536 wraps to 0", "[SOUND]\nDELAY=65536\nRATE=65537\n", {.delay = 0, .rate = 1}},
    {"twenty nines keep their low 16 bits", "[SOUND]\nDELAY=99999999999999999999\n", {.delay = -1}},
    {"negated twenty nines", "[SOUND]\nDELAY=-99999999999999999999\n", {.delay = 1}},
    {"value behind the first =", "[SOUND]\nDELAY x=5=6\n", {.delay = 5}},
    {"DELAY without = is ignored", "[SOUND]\nDELAY 5\nRATE5\n", {}},
    {"RATE with blanks", "[SOUND]\nrate = 350\n", {.rate = 350}},
    {"last value wins", "[SOUND]\nRATE=1\nRATE=2\n", {.rate = 2}},
    {"DELAY before any section", "DELAY=5\nRATE=6\n", {}},
    {"DELAY in the menus section", "[MENUS]\nDELAY=5\nRATE=6\n", {}},
    // Keyword 6: [TITLE].
    {"titles", "[TITLE]\nMain menu\nSub line\n", {.t0 = "Main menu", .t1 = "Sub line"}},
    {"title header any case", "[title]x\nA\nB\n", {.t0 = "A", .t1 = "B"}},
    {"titles keep their blanks", "[TITLE]\n  Main  \n\tx \n", {.t0 = "  Main  ", .t1 = "\tx "}},
    {"titles may start with # or [", "[TITLE]\n# not a comment\n[MENUS]\nMENUITEM=a b\n",
     {.t0 = "# not a comment", .t1 = "[MENUS]"}},
    {"title lines are not keys", "[SOUND]\n[TITLE]\nDELAY=5\nRATE=6\n", {.t0 = "DELAY=5", .t1 = "RATE=6"}},
    {"titles in the sound section keep it", "[SOUND]\n[TITLE]\nA\nB\nRATE=7\n",
     {.t0 = "A", .t1 = "B", .rate = 7}},
    {"last title header wins", "[TITLE]\nA\nB\n[TITLE]\nC\nD\n", {.t0 = "C", .t1 = "D"}},
    {"title header as the last line keeps the titles", "[TITLE]\nA\nB\n[TITLE]\n", {.t0 = "A", .t1 = "B"}},
    {"title header as the only line", "[TITLE]\n", {}},
    {"one title line before the end", "[TITLE]\nA\n", {.t0 = "A"}},
    {"title cut off by the end of the file is taken", "[TITLE]\nA\nB", {.t0 = "A", .t1 = "B"}},
    {"first title cut off by the end of the file", "[TITLE]\nOnly", {.t0 = "Only"}},
    {"title cut off by Ctrl-Z, nothing behind it", "[TITLE]\nA\nB\x1a\n[SOUND]\nRATE=9\n",
     {.t0 = "A", .t1 = "B"}},
    {"empty title lines", "[TITLE]\n\n\n", {}},
    {"79-character first title: its line feed ends it, the next line is the second title",
     "[TITLE]\n" + std::string(79, 'x') + "\nSecond\n[SOUND]\nRATE=9\n",
     {.t0 = std::string(79, 'x'), .t1 = "Second", .rate = 9}},
    {"80-character first title: cut to 79, the rest dropped",
     "[TITLE]\n" + std::string(79, 'x') + "z\nSecond\n[SOUND]\nRATE=9\n",
     {.t0 = std::string(79, 'x'), .t1 = "Second", .rate = 9}},
    {"the rest of a long second title is dropped, not read as a line",
     "[SOUND]\n[TITLE]\nA\n" + std::string(79, 'y') + "RATE=9\n[MENUS]\n" + std::string(79, 'y') + "MENUITEM=Injected x\n",
     {.t0 = "A", .t1 = std::string(79, 'y')}},
    {"long title cut off by the end of the file is taken",
     "[TITLE]\nA\n" + std::string(100, 'y'), {.t0 = "A", .t1 = std::string(79, 'y')}},
    {"titles with CR LF", "[TITLE]\r\nMain\r\nSub\r\n", {.t0 = "Main", .t1 = "Sub"}},
    {"NUL ends a title", "[TITLE]\nab\0cd\nxy\n"s, {.t0 = "ab", .t1 = "xy"}},
    // Keyword 7: [MENUS].
    {"menus header with text behind it", "[menus]:\nMENUITEM=a b\n", {.items = {{"a", "b"}}}},
    // Keyword 8: MENUDEFAULT and the countdown.
    {"default and countdown", "[MENUS]\nMENUDEFAULT=3 20\n", {.menudefault = 2, .defaulttime = 20}},
    {"default only", "[MENUS]\nMENUDEFAULT=3\n", {.menudefault = 2}},
    {"default only keeps an earlier countdown", "[MENUS]\nMENUDEFAULT=1 30\nMENUDEFAULT=3\n",
     {.menudefault = 2, .defaulttime = 30}},
    {"default 0", "[MENUS]\nMENUDEFAULT=0 10\n", {.menudefault = 0, .defaulttime = 10}},
    {"default negative", "[MENUS]\nMENUDEFAULT=-4 10\n", {.menudefault = 0, .defaulttime = 10}},
    {"default beyond the items is kept", "[MENUS]\nmenudefault = 15 5\n", {.menudefault = 14, .defaulttime = 5}},
    {"countdown 0", "[MENUS]\nMENUDEFAULT=1 0\n", {.defaulttime = 60}},
    {"countdown 60", "[MENUS]\nMENUDEFAULT=1 60\n", {.defaulttime = 60}},
    {"countdown 99", "[MENUS]\nMENUDEFAULT=1 99\n", {.defaulttime = 60}},
    {"countdown -3", "[MENUS]\nMENUDEFAULT=1 -3\n", {.defaulttime = 60}},
    {"countdown 59", "[MENUS]\nMENUDEFAULT=1 59\n", {.defaulttime = 59}},
    {"countdown 1", "[MENUS]\nMENUDEFAULT=1 1\n", {.defaulttime = 1}},
    {"countdown 16 bits of 65541", "[MENUS]\nMENUDEFAULT=65538 65541\n", {.menudefault = 1, .defaulttime = 5}},
    {"countdown not a number", "[MENUS]\nMENUDEFAULT=2 x\n", {.menudefault = 1}},
    {"no number still lowers the default", "[MENUS]\nMENUDEFAULT=3 20\nMENUDEFAULT=x\n",
     {.menudefault = 1, .defaulttime = 20}},
    {"no number alone stays 0", "[MENUS]\nMENUDEFAULT=\n", {}},
    {"MENUDEFAULT without = is ignored entirely", "[MENUS]\nMENUDEFAULT=3 20\nMENUDEFAULT 3 5\n",
     {.menudefault = 2, .defaulttime = 20}},
    {"MENUDEFAULT before any section", "MENUDEFAULT=3 20\n", {}},
    {"MENUDEFAULT in the sound section", "[SOUND]\nMENUDEFAULT=3 20\n", {}},
    {"MENUDEFAUL is no key", "[MENUS]\nMENUDEFAUL=3 20\n", {}},
    // Keyword 9: MENUITEM and the quotes.
    {"item", "[MENUS]\nMENUITEM=Shell Command_prompt\n", {.items = {{"Shell", "Command_prompt"}}}},
    {"item any case, blanks around =", "[MENUS]\n  menuitem = a  b  \n", {.items = {{"a", "b"}}}},
    {"item without comment", "[MENUS]\nMENUITEM=Editor\n", {.items = {{"Editor", ""}}}},
    {"item with nothing behind =", "[MENUS]\nMENUITEM=\n", {.items = {{"", ""}}}},
    {"words after the second are ignored", "[MENUS]\nMENUITEM=Editor Edit texts\n", {.items = {{"Editor", "Edit"}}}},
    {"quotes do not group words", "[MENUS]\nMENUITEM=\"Dos shell\"\n", {.items = {{"Dos", "shell"}}}},
    {"quoted text and comment", "[MENUS]\nMENUITEM=\"Editor\" \"Edit_texts\"\n", {.items = {{"Editor", "Edit_texts"}}}},
    {"two quotes give an empty text", "[MENUS]\nMENUITEM=\"\" x\n", {.items = {{"", "x"}}}},
    {"inner quotes stay", "[MENUS]\nMENUITEM=a\"b \"\"c\"\"\n", {.items = {{"a\"b", "\"c\""}}}},
    {"item bytes from 80h up are text", "[MENUS]\nMENUITEM=\x81\xa0\xff \xdb\n", {.items = {{"\x81\xa0\xff", "\xdb"}}}},
    {"item before any section", "MENUITEM=a b\n[MENUS]\n", {}},
    {"item in the sound section", "[MENUS]\n[SOUND]\nMENUITEM=a b\n", {}},
    {"MENUITEM without = adds no item", "[MENUS]\nMENUITEM a b\nMENUITEM=c d\n", {.items = {{"c", "d"}}}},
    {"MENUITEMS is an item", "[MENUS]\nMENUITEMS=a b\n", {.items = {{"a", "b"}}}},
    {"items in file order over two sections", "[MENUS]\nMENUITEM=a 1\n[SOUND]\nRATE=3\n[MENUS]\nMENUITEM=b 2\n",
     {.items = {{"a", "1"}, {"b", "2"}}, .rate = 3}},
    {"long tokens are cut to 255, the comment is the second token",
     "[MENUS]\nMENUITEM=" + std::string(300, 'a') + " " + std::string(300, 'b') + "\n",
     {.items = {{std::string(255, 'a'), std::string(255, 'b')}}}},
    {"cut before the quotes are taken off",
     "[MENUS]\nMENUITEM=\"" + std::string(300, 'a') + "\" \"" + std::string(253, 'b') + "\"\n",
     {.items = {{std::string(254, 'a'), std::string(253, 'b')}}}},
    // Section states.
    {"sound after menus", "[MENUS]\n[SOUND]\nMENUITEM=a b\nDELAY=5\n", {.delay = 5}},
    {"menus after sound", "[SOUND]\n[MENUS]\nDELAY=5\nMENUITEM=a b\n", {.items = {{"a", "b"}}}},
    {"sound twice stays sound", "[SOUND]\n[SOUND]\nDELAY=5\n", {.delay = 5}},
    {"menus twice stays menus", "[MENUS]\n[MENUS]\nMENUITEM=a b\n", {.items = {{"a", "b"}}}},
    {"unknown header keeps the section", "[SOUND]\n[OTHER]\nDELAY=5\n", {.delay = 5}},
    // Lines as DOS text.
    {"CR LF line ends", "[MENUS]\r\nMENUITEM=a b\r\nMENUDEFAULT=1 5\r\n", {.items = {{"a", "b"}}, .defaulttime = 5}},
    {"CR inside a line is dropped", "[MEN\rUS]\nMENU\rITEM=a b\r\r\n", {.items = {{"a", "b"}}}},
    {"bare CR does not end a line", "[MENUS]\rMENUITEM=a b\n", {}},
    {"blank lines", "\n  \n\t\n[MENUS]\n\nMENUITEM=a b\n\n", {.items = {{"a", "b"}}}},
    {"unterminated last line is ignored", "[MENUS]\nMENUITEM=a b\nMENUITEM=c d", {.items = {{"a", "b"}}}},
    {"unterminated header is ignored", "[SOUND]\nRATE=4\n[MENUS]", {.rate = 4}},
    {"Ctrl-Z before the last line feed", "[MENUS]\nMENUITEM=a b\nMENUITEM=c d\x1a\n", {.items = {{"a", "b"}}}},
    {"Ctrl-Z after the last line feed", "[MENUS]\nMENUITEM=a b\n\x1aMENUITEM=c d\n", {.items = {{"a", "b"}}}},
    {"Ctrl-Z mid-file ends the data", "[MENUS]\n\x1a\nMENUITEM=a b\n", {}},
    {"empty file", "", {}},
    // Whole lines: what a line holds beyond 1023 characters is dropped.
    {"the rest of a long comment line is no line of its own",
     "[MENUS]\n# " + std::string(1021, 'c') + "MENUITEM=Injected x\nMENUITEM=a b\n", {.items = {{"a", "b"}}}},
    {"the rest of a long item line is no line of its own",
     "[MENUS]\nMENUITEM=a " + std::string(1012, 'b') + "MENUITEM=Injected x\n",
     {.items = {{"a", std::string(255, 'b')}}}},
    {"a line of exactly 1023 characters and its line feed",
     "[MENUS]\nMENUITEM=a " + std::string(1012, 'b') + "\nMENUITEM=c d\n",
     {.items = {{"a", std::string(255, 'b')}, {"c", "d"}}}},
    {"an unterminated last line of exactly 1023 characters is ignored",
     "[MENUS]\nMENUITEM=a b\nMENUITEM=c " + std::string(1012, 'd'), {.items = {{"a", "b"}}}},
    {"an unterminated last line longer than 1023 characters is ignored",
     "[MENUS]\nMENUITEM=a b\nMENUITEM=c " + std::string(5000, 'd'), {.items = {{"a", "b"}}}},
    // A NUL byte ends the line's text; the next line begins behind the line feed.
    {"NUL ends an item line's text", "[MENUS]\nMENUITEM=a\0 b\nMENUITEM=c d\n"s,
     {.items = {{"a", ""}, {"c", "d"}}}},
    {"NUL inside the keyword", "[MENUS]\nMENU\0ITEM=a b\n"s, {}},
    {"NUL before the =", "[SOUND]\nDELAY\0=5\nRATE=6\n"s, {.rate = 6}},
    {"NUL line", "\0\n[MENUS]\nMENUITEM=a b\n"s, {.items = {{"a", "b"}}}},
};

TEST_F(ReadCfg, Table)
{
    for (const cfg_case& c : cases) {
        // All rows share one test, so the row's name is attached to any failure below.
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table. Without a reset here, items and values of one row
        // would show up in the next.
        reset_cfg_globals();
        EXPECT_EQ(load(c.bytes), c.want);
    }
}

TEST_F(ReadCfg, ExampleFile)
{
    // The current directory is the scratch one by now, so FIXTURES_DIR has to be an absolute path.
    // The bytes are copied to T.CFG and read from there, which leaves the example itself
    // untouched.
    cfg_state got = load(read_file(FIXTURES_DIR "/../../examples/menu.CFG"));
    // DELAY and RATE are expected at values that are also the defaults, so this comparison does
    // not tell whether the example sets them.
    cfg_state want = {.t0 = "Main menu",
                      .t1 = "Choose with the arrow keys, confirm with Enter",
                      .items = {{"Shell", "Command_prompt"}, {"Editor", "Edit_texts"}, {"Games", "Play"}},
                      .menudefault = 1,
                      .defaulttime = 15,
                      .delay = 30000,
                      .rate = 200};
    EXPECT_EQ(got, want);
    EXPECT_EQ(menunum, 3);
}

TEST_F(ReadCfg, SectionsFixture)
{
    cfg_state got = load(read_file(FIXTURES_DIR "/cfg/sections.CFG"));
    // The titles look like a header and a comment on purpose: the two lines behind [TITLE] are
    // taken as text before any keyword is looked for. Read as a header, the first would not appear
    // in t0.
    cfg_state want = {.t0 = "[MENUS]",
                      .t1 = "#2",
                      .items = {{"One", "First"}, {"Two", ""}},
                      .menudefault = 1,
                      .defaulttime = 60,
                      .delay = 500,
                      .rate = 50};
    EXPECT_EQ(got, want);
}

TEST_F(ReadCfg, MissingFileChangesNothing)
{
    // Called directly, because load() would create the file first.
    readcfg("ABSENT.CFG");
    EXPECT_EQ(menunum, 0);
    // 0 is the value after a reset, while an opened file leaves at least 1, so this tells a file
    // that was not opened from an empty one.
    EXPECT_EQ(defaulttime, 0);                 // not even the countdown adjustment
    EXPECT_EQ(DELAY, 30000);
    EXPECT_EQ(RATE, 200);
    EXPECT_STREQ(title0, "");
}

TEST_F(ReadCfg, NameMatchedIgnoringCase)
{
    // Written under the lower-case name and asked for in capitals. On a case-sensitive file system
    // opening the exact name fails, so the item can come only from a search that ignores case.
    // load() is no use here, as it writes T.CFG itself.
    write("t.cfg", "[MENUS]\nMENUITEM=a b\n");
    readcfg("T.CFG");
    EXPECT_EQ(menunum, 1);
}

TEST_F(ReadCfg, TwentyFirstItemIgnoredReadingGoesOn)
{
    std::string bytes = "[MENUS]\n";
    items_t want_items;
    for (int i = 1; i <= 25; i++) {
        bytes += "MENUITEM=i" + std::to_string(i) + " c" + std::to_string(i) + "\n";
        // The file gets all 25 items, the expectation just the first MENU_MAX. The test says
        // something about surplus items only while MENU_MAX is below 25.
        if (i <= MENU_MAX)
            want_items.emplace_back(std::string("i").append(std::to_string(i)), std::string("c").append(std::to_string(i)));
    }
    // These lines stand behind the surplus items, so their values arrive only if a full table does
    // not end the reading: MENUDEFAULT=5 9 must still give 4 and 9.
    bytes += "MENUDEFAULT=5 9\n[SOUND]\nRATE=9\n[TITLE]\nA\nB\n";
    cfg_state want = {.t0 = "A", .t1 = "B", .items = want_items, .menudefault = 4, .defaulttime = 9, .rate = 9};
    EXPECT_EQ(load(bytes), want);
    EXPECT_EQ(menunum, MENU_MAX);
}

TEST_F(ReadCfg, LongLineIsReadWhole)
{
    // A header far behind the start of a long line is part of that line, and
    // the key behind it stays outside its section.
    std::string first = "MENUITEM=" + std::string(1023 - 9, 'a');
    // No line feed separates the pieces. The first has 9 + 1014 = 1023 characters and this one
    // another 1023, so a reader taking 1023 characters at a time as lines would find [SOUND] at
    // the start of its third piece and accept RATE=8.
    std::string second = std::string(1023, ' ');
    std::string bytes = "[MENUS]\n" + first + second + "[SOUND]\nRATE=8\n";
    // The rate stays at its default because [SOUND] was not seen as a header, and the 1014 letters
    // are cut to 255.
    cfg_state want = {.items = {{std::string(255, 'a'), ""}}};
    EXPECT_EQ(load(bytes), want);
}

TEST_F(ReadCfg, ReadOnlyFileIsRead)
{
    write("T.CFG", "[MENUS]\nMENUITEM=a b\n");
    // With no write permission for anyone, an open that also asks for writing is refused to an
    // ordinary user.
    ASSERT_EQ(chmod("T.CFG", 0444), 0);
    // Permission bits bind a user other than root, so the check can run in this process.
    if (geteuid() != 0) {
        readcfg("T.CFG");
        EXPECT_EQ(menunum, 1);
        return;
    }
    // Root may open anything: the reading runs as nobody to mean something.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // access() judges by the real user, which setuid() called by root changes along with the
        // effective one, so the answer holds for nobody.
        if (access("T.CFG", W_OK) == 0)
            _exit(101);                        // the test would prove nothing
        readcfg("T.CFG");
        // The item count travels back as the exit status. _exit skips the rest of the test,
        // including TearDown, which would otherwise remove the scratch directory while the parent
        // still uses it.
        _exit(menunum);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    // 1 is the single item. 0 means the file was not read, 100 that the user could not be changed,
    // and 101 that the file was still writable.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Only a regular file is read. A FIFO nobody writes to would block the open,
// a device could deliver bytes for ever: each is a file that cannot be opened,
// found so at once. The reading runs in a child that a hang would not outlive.
TEST_F(ReadCfg, OnlyRegularFilesAreRead)
{
    ASSERT_EQ(mkfifo("FIFO.CFG", 0600), 0);
    // Asked for as LOWER.CFG below, so the check on the file type is also tested for a name found
    // by ignoring case.
    ASSERT_EQ(mkfifo("lower.cfg", 0600), 0);
    // The links themselves are harmless to open; what counts is the type of the file they lead to.
    ASSERT_EQ(symlink("/dev/zero", "ZERO.CFG"), 0);
    // This device ends at once, so reading it would look like an empty file. The countdown gives
    // it away: it would become 60 instead of staying 0.
    ASSERT_EQ(symlink("/dev/null", "NULL.CFG"), 0);
    // Linux lets a directory be opened for reading, so a successful open alone does not show that
    // there is a file to read.
    ASSERT_EQ(mkdir("DIR.CFG", 0700), 0);
    for (const char* name : {"FIFO.CFG", "LOWER.CFG", "ZERO.CFG", "NULL.CFG", "DIR.CFG"}) {
        SCOPED_TRACE(name);
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // If the reader blocks or reads without end, SIGALRM kills the child after ten
            // seconds. It then counts as signalled, not exited, and the parent's WIFEXITED check
            // fails instead of the whole run hanging.
            alarm(10);
            const bool opened = readcfg(name);
            // The child works on its own copy of the globals, so the parent's stay at their reset
            // values and no reset is needed between the names.
            _exit(opened ? 1 : (menunum == 0 && defaulttime == 0) ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "the reader hung";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: read as a configuration file, 2: globals changed";
    }
}

TEST(NoQuota, Table)
{
    // At most one quote comes off each end, and the two need not match: "a and a" both give a. A
    // lone quote is first and last character at once and must be removed just once, and three
    // quotes leave one.
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},         {"\"", ""},        {"\"\"", ""},          {"\"\"\"", "\""},
        {"\"a\"", "a"},   {"\"a", "a"},      {"a\"", "a"},          {"abc", "abc"},
        {"\"\"a\"\"", "\"a\""}, {"a\"b", "a\"b"}, {"\"a\"b\"", "a\"b"},
    };
    for (const auto& [in, out] : rows) {
        // no_quota changes the text in place, so it gets a writable buffer of the size used for
        // menu texts rather than the literal itself.
        char buf[MENU_TEXT_SIZE] = {};
        std::strcpy(buf, in);
        no_quota(buf);
        EXPECT_STREQ(buf, out) << "input " << in;
    }
}

// Malformed files: whatever the bytes, the reader stays inside its buffers and
// the table, ends, and leaves a countdown of 1 to 60.
TEST_F(ReadCfg, MalformedFilesStayInBounds)
{
    // The seed is fixed and the standard defines the sequence of mt19937, so a failure comes back
    // with the same bytes on the next run.
    std::mt19937 rng(4);
    // Takes the generator by reference, so the calls share one sequence and the second row's bytes
    // depend on the first row's length. An empty alphabet stands for all 256 byte values, NUL and
    // Ctrl-Z included.
    auto random_bytes = [&](size_t n, const std::string& alphabet) {
        std::string s;
        for (size_t i = 0; i < n; i++)
            s += alphabet.empty() ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
        return s;
    };
    std::string items1000 = "[MENUS]\n";
    for (int i = 0; i < 1000; i++)
        items1000 += "MENUITEM=\"" + std::to_string(i) + "\" x\n";
    // The count constructor is needed here, since a literal converted from a C string would end at
    // its first NUL.
    std::string nul_bytes = "[MENUS]\n" + std::string(5000, '\0') + "\nMENUITEM=a b\n";
    const std::pair<const char*, std::string> rows[] = {
        {"10,000 random bytes", random_bytes(10000, "")},
        {"10,000 random key characters", "[MENUS]\n[SOUND]\n" + random_bytes(10000, "[]MENUITEMDEFAULT= \n\r\"#/0123456789-\x1a")},
        {"100 KB line", "[MENUS]\nMENUITEM=" + std::string(100 * 1024, 'x') + "\n"},
        {"100 KB line of items", [] { std::string s = "[MENUS]\n"; while (s.size() < 100 * 1024) s += "MENUITEM=a b "; return s + "\n"; }()},
        {"5,000-character tokens", "[MENUS]\nMENUITEM=" + std::string(5000, 'a') + " " + std::string(5000, 'b') + "\n[SOUND]\nDELAY=" + std::string(5000, '9') + "\n"},
        {"1,000 item lines", items1000},
        {"NUL bytes", nul_bytes},
        {"title header then a 100 KB line", "[TITLE]\n" + std::string(100 * 1024, 't') + "\n"},
    };
    for (const auto& [what, bytes] : rows) {
        SCOPED_TRACE(what);
        reset_cfg_globals();
        // The rows have no expected state, as random bytes have none worth writing down; the
        // checks below are limits that must hold for any input.
        cfg_state got = load(bytes);
        EXPECT_LE(menunum, MENU_MAX);
        EXPECT_GE(menunum, 0);
        EXPECT_GE(got.defaulttime, 1);
        EXPECT_LE(got.defaulttime, 60);
        // Strictly less, because the buffer must also hold the terminating NUL. A text that filled
        // it completely would make the copy in current() run on past its end.
        EXPECT_LT(got.t0.size(), size_t(TITLE_SIZE));
        EXPECT_LT(got.t1.size(), size_t(TITLE_SIZE));
        for (const auto& [item, comment] : got.items) {
            EXPECT_LT(item.size(), size_t(MENU_TEXT_SIZE));
            EXPECT_LT(comment.size(), size_t(MENU_TEXT_SIZE));
        }
    }
}

}  // namespace
