// The program's run: which file the program's name selects, the result that
// becomes the exit code, and what the run leaves behind (table freed, tick
// routine back). Headless, with scripted keys.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pctimer.h"
#include "platform/testhost/testing.h"
#include "testutil.h"

namespace {

using pc::KEY_ENTER;
using pc::KEY_ESC;

// Calls menu_main with made-up argument vectors and one scripted key, then checks the result and
// the globals. Each case resets the globals, restarts the clock, writes these items under its own
// file names and queues its key before the call. Esc gives 0, Enter the default item 2, and a run
// that finds no file -1. An unknown first option must stop the run before it touches anything, and
// zxexit is tried in a child process because it ends the program.
const char* const ITEMS = "[MENUS]\nMENUDEFAULT=2 30\nMENUITEM=One 1\nMENUITEM=Two 2\nMENUITEM=Three 3\n";

// The configuration globals as the program starts, and colours that the run
// must set itself.
void reset_globals()
{
    reset_cfg_globals();
    // Not the 3 a run sets, so the tests can tell whether it got that far; the null oldhandler
    // serves the same end.
    color1 = 9;
    color2 = 1;
    oldhandler = nullptr;
}

class Entry : public ::testing::Test {
protected:
    scratch_dir dir;

    void SetUp() override { scratch_make(&dir, "menu-entry-", true); }
    void TearDown() override
    {
        reset_globals();
        scratch_remove(&dir);
    }
};

struct entry_case {
    const char* what;
    std::vector<std::string> argv;             // empty: argc 0
    std::vector<std::string> files;            // created in the current directory with ITEMS
    uint8_t key;
    int16_t want;
};

const std::vector<entry_case> cases = {
    {"bare name", {"menu"}, {"menu.CFG"}, KEY_ESC, 0},
    {"Enter takes the default item", {"menu"}, {"menu.CFG"}, KEY_ENTER, 2},
    {"directory dropped", {"/usr/local/bin/menu"}, {"menu.CFG"}, KEY_ESC, 0},
    {"extension dropped", {"menu.exe"}, {"menu.CFG"}, KEY_ESC, 0},
    {"only the last extension dropped", {"tools/menu.x.exe"}, {"menu.x.CFG"}, KEY_ENTER, 2},
    {"no cut to 8 characters", {"a_rather_long_name"}, {"a_rather_long_name.CFG"}, KEY_ESC, 0},
    {"upper-case name finds a lower-case file", {"MENU"}, {"menu.cfg"}, KEY_ESC, 0},
    {"another name reads another file", {"other"}, {"menu.CFG"}, KEY_ESC, -1},
    {"the file beside the program is not read", {"bin/menu"}, {"bin/menu.CFG"}, KEY_ESC, -1},
    {"argc 0", {}, {"menu.CFG", ".CFG"}, KEY_ESC, -1},
    {"empty argv[0]", {""}, {"menu.CFG", ".CFG"}, KEY_ESC, -1},
    {"argv[0] ending in a slash", {"bin/"}, {".CFG"}, KEY_ESC, -1},
    {"name that is all extension", {".menu"}, {".CFG"}, KEY_ESC, -1},
    {"option in second place ignored", {"menu", "x", "--hlep"}, {"menu.CFG"}, KEY_ENTER, 2},
    {"\"-\" is no option", {"menu", "-"}, {"menu.CFG"}, KEY_ENTER, 2},
    {"\"--\" is no option", {"menu", "--", "--hlep"}, {"menu.CFG"}, KEY_ENTER, 2},
    {"very long argv[0]", {std::string(20000, 'd') + "/" + std::string(5000, 'm')}, {}, KEY_ESC, -1},
};

TEST_F(Entry, NameResultAndCleanUp)
{
    ASSERT_EQ(mkdir("bin", 0755), 0);
    for (const entry_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_globals();
        pc::test_clock_start();
        for (const std::string& f : c.files)
            ASSERT_TRUE(write_file(f, ITEMS)) << f;
        pc::test_key(0, {c.key});
        std::vector<char*> argv;
        // A copy, because argv needs writable text. It must not grow once the pointers below are
        // taken.
        std::vector<std::string> args = c.argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // C ends argv with a null pointer; with argc 0 it is the only entry.
        argv.push_back(nullptr);
        pc::isr_t before = pc::getvect(pc::INT_TICK);

        EXPECT_EQ(menu_main(static_cast<int>(args.size()), argv.data()), c.want);

        EXPECT_EQ(pc::getvect(pc::INT_TICK), before);
        // Holds for the -1 cases too: the old vector is saved even when no file is found.
        EXPECT_EQ(oldhandler, before);
        EXPECT_EQ(menunum, 0);
        // Goes over the whole table, not just the three items, so no stale pointer can remain in
        // any slot.
        for (int i = 0; i < MENU_MAX; i++) {
            EXPECT_EQ(menuitem[i], nullptr);
            EXPECT_EQ(menucomment[i], nullptr);
        }
        EXPECT_EQ(color1, 3);
        EXPECT_EQ(color2, 1);
        // A leftover would spoil later cases: bin/menu expects -1, but would find the menu.CFG of
        // the case before it.
        for (const std::string& f : c.files)
            unlink(f.c_str());
    }
}

// An unknown option as the first argument is a usage error: 255, and neither
// the file is read nor the tick routine hooked, though the file is there.
TEST_F(Entry, UnknownOptionIsNoMenu)
{
    ASSERT_TRUE(write_file("menu.CFG", ITEMS));
    for (std::string option : {"--hlep", "-h", "--check=menu.CFG", "--Help", "---"}) {
        SCOPED_TRACE(option);
        reset_globals();
        pc::test_clock_start();
        // If the menu did run, Enter would end it with item 2, which cannot be mistaken for the
        // usage error.
        pc::test_key(0, {KEY_ENTER});
        std::string name = "menu";
        char* argv[] = {name.data(), option.data(), nullptr};
        pc::isr_t before = pc::getvect(pc::INT_TICK);

        EXPECT_EQ(menu_main(2, argv), pc::EXIT_NO_MENU);

        EXPECT_EQ(pc::getvect(pc::INT_TICK), before);
        // Still null, so the run ended before it saved the tick vector.
        EXPECT_EQ(oldhandler, nullptr);
        EXPECT_EQ(menunum, 0);
        EXPECT_EQ(color1, 9);
    }
}

TEST(ZxExit, EndsWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The braces run in the child, so the clock has to be started there.
    EXPECT_EXIT(
        {
            pc::test_clock_start();
            zxexit();
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
