// The program's run: which file the program's name selects, the result that
// becomes the exit code, and what the run leaves behind (table freed, tick
// routine back). Headless, with scripted keys.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/pctimer.h"

namespace {

constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_ESC = 27;

const char* const ITEMS = "[MENUS]\nMENUDEFAULT=2 30\nMENUITEM=One 1\nMENUITEM=Two 2\nMENUITEM=Three 3\n";

void reset_globals()
{
    while (menunum > 0) {
        menunum--;
        std::free(menuitem[menunum]);
        std::free(menucomment[menunum]);
        menuitem[menunum] = menucomment[menunum] = nullptr;
    }
    title0[0] = title1[0] = '\0';
    menudefault = 0;
    defaulttime = 0;
    DELAY = 30000;
    RATE = 200;
    color1 = 9;
    color2 = 1;
    oldhandler = nullptr;
}

class Entry : public ::testing::Test {
protected:
    std::string dir;
    std::string old_cwd;

    void SetUp() override
    {
        char tmpl[] = "/tmp/menu-entry-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        old_cwd = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        reset_globals();
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good());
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
            write(f, ITEMS);
        pc::test_key(0, c.key);
        std::vector<char*> argv;
        std::vector<std::string> args = c.argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pc::isr_t before = pc::getvect(pc::INT_TICK);

        EXPECT_EQ(menu_main(static_cast<int>(args.size()), argv.data()), c.want);

        EXPECT_EQ(pc::getvect(pc::INT_TICK), before);
        EXPECT_EQ(oldhandler, before);
        EXPECT_EQ(menunum, 0);
        for (int i = 0; i < MENU_MAX; i++) {
            EXPECT_EQ(menuitem[i], nullptr);
            EXPECT_EQ(menucomment[i], nullptr);
        }
        EXPECT_EQ(color1, 3);
        EXPECT_EQ(color2, 1);
        for (const std::string& f : c.files)
            unlink(f.c_str());
    }
}

TEST(ZxExit, EndsWithOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pc::test_clock_start();
            zxexit();
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
