// DOS and BIOS services: the generator, the clock text, the video BIOS, the
// mode command, exit, and DOS text files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/dos.h"
#include "platform/pc/lifecycle.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/pctimer.h"

#include "platform/testhost/testing.h"
#include "testutil.h"

using namespace pc;

namespace {

class Dos : public ::testing::Test {
protected:
    void SetUp() override { test_clock_start(); }
};

TEST_F(Dos, RandomSequenceOfTheUnseededGenerator)
{
    // Nothing in this test seeds the generator, so the ten values hold only while rand_state still
    // has its starting value.
    const int want[] = {346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948, 31126};
    for (int w : want) EXPECT_EQ(pc::rand(), w);
    // The test does not put this global state back when it ends.
    rand_state = 0xFFFFFFFFu;                    // the state wraps modulo 2^32
    EXPECT_EQ(pc::rand(), 0x7EA5);
}

// TZ belongs to the whole process, so each test of this fixture has to hand it back as it found
// it.
class LocalTime : public Dos {
protected:
    void SetUp() override
    {
        Dos::SetUp();
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        // Copied, because the text getenv points to may change once setenv runs.
        if (had_tz) saved_tz = tz;
    }
    void TearDown() override
    {
        // A TZ that was not set is removed again rather than set to an empty text, which is a
        // different setting.
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        // Makes the C library take over the new TZ now, before the next conversion.
        tzset();
    }
    bool had_tz = false;
    std::string saved_tz;
};

TEST_F(LocalTime, CtimeTextIsExact)
{
    // The number in a TZ text counts hours west of UTC: EST5 takes 5 hours from time 0 and lands
    // on 19:00 of the day before. The rows also cover both ends of 32-bit time and the last second
    // of a four-digit year.
    struct { const char* tz; int64_t t; const char* text; } cases[] = {
        {"UTC0", 0, "Thu Jan 01 00:00:00 1970\n"},
        {"UTC0", 1709384645, "Sat Mar 02 13:04:05 2024\n"},   // a 2nd shows 02
        {"UTC0", 946684799, "Fri Dec 31 23:59:59 1999\n"},
        {"UTC0", INT32_MAX, "Tue Jan 19 03:14:07 2038\n"},
        {"UTC0", INT32_MIN, "Fri Dec 13 20:45:52 1901\n"},
        {"UTC0", int64_t{INT32_MAX} + 1, "Tue Jan 19 03:14:08 2038\n"},   // 32 bits would wrap to 1901
        {"UTC0", 4102444800, "Fri Jan 01 00:00:00 2100\n"},
        {"UTC0", 253402300799, "Fri Dec 31 23:59:59 9999\n"},
        {"EST5", 0, "Wed Dec 31 19:00:00 1969\n"},          // local time, not UTC
    };
    for (const auto& c : cases) {
        zone(c.tz);
        const char* s = pc::ctime(&c.t);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, c.text) << c.tz << " " << c.t;
        // 24 characters and the line feed; the day is padded to two digits, so the length does not
        // vary.
        EXPECT_EQ(std::strlen(s), 25u);
    }
}

// The clock of a test run follows the test clock, so what the menu shows
// cannot depend on when a real second happens to end.
TEST_F(Dos, TimeFollowsTheTestClock)
{
    int64_t stored = 0;
    const int64_t t = pc::time(&stored);
    EXPECT_EQ(t, stored);
    EXPECT_EQ(t, TEST_CLOCK_EPOCH_S);
    // One millisecond short of three seconds: the clock must round down to +2, and the next
    // millisecond makes it +3.
    test_advance_ns(2999 * NS_PER_MS);
    EXPECT_EQ(pc::time(nullptr), TEST_CLOCK_EPOCH_S + 2);
    test_advance_ns(NS_PER_MS);
    EXPECT_EQ(pc::time(nullptr), TEST_CLOCK_EPOCH_S + 3);
}

TEST_F(Dos, VideoBiosCursorShapeAndRefresh)
{
    constexpr cursor_shape H = cursor_shape::hidden, U = cursor_shape::underline, B = cursor_shape::block;
    // The last two columns are the state after the call, carried from row to row. Row 5 expects
    // the hidden cursor because row 4 left it so, and row 7 expects the display on because row 6
    // switched it on.
    struct { uint8_t ah, al, bl, ch, cl; cursor_shape cursor; bool display; } cases[] = {
        {0x01, 0, 0, 0x20, 0x08, H, true},       // hidden
        {0x01, 0, 0, 0x06, 0x07, U, true},       // underline
        {0x01, 0, 0, 0x00, 0x07, B, true},       // full block
        {0x01, 0, 0, 0x26, 0x07, H, true},       // bit 5 hides whatever the lines
        {0x12, 0x01, 0x36, 0, 0, H, false},      // refresh off, the cursor untouched
        {0x12, 0x00, 0x36, 0, 0, H, true},       // and on again
        {0x12, 0x01, 0x10, 0, 0, H, true},       // another subfunction: nothing
    };
    // Differs from what the first row expects, so that row cannot pass without a change.
    cursor_mode = U;
    for (const auto& c : cases) {
        REGS r{};
        r.h.ah = c.ah;
        r.h.al = c.al;
        r.h.bl = c.bl;
        r.h.ch = c.ch;
        r.h.cl = c.cl;
        int86(0x10, &r, &r);
        // The casts to int print the registers as numbers; a uint8_t would go out as a character.
        EXPECT_TRUE(cursor_mode == c.cursor) << std::hex << int(c.ah) << " " << int(c.ch);
        EXPECT_EQ(display_enabled, c.display) << std::hex << int(c.ah) << " " << int(c.al);
    }
}

TEST_F(Dos, ModeCommandResetsTheConsole)
{
    const char* accepted[] = {"mode co80", "MODE CO80", "Mode Co80", "  mode   co80  ", "mode\tco80"};
    for (const char* cmd : accepted) {
        // Set up anew for each spelling, so that no command passes on the reset done by the one
        // before. The text starts at column 10, row 5, which is video[4][9]: the array counts from
        // 0 and takes the row first.
        window(10, 5, 20, 8);
        textcolor(14);
        textbackground(1);
        cputs("text");
        EXPECT_EQ(pc::system(cmd), 0) << cmd;
        EXPECT_EQ(video[4][9].ch, ' ') << cmd;
        EXPECT_EQ(video[4][9].attr, startup_attr) << cmd;
        EXPECT_EQ(text_attr, startup_attr) << cmd;
        EXPECT_EQ(win_left, 1);
        EXPECT_EQ(win_bottom, SCREEN_ROWS);
        EXPECT_EQ(cur_x, 1);
        EXPECT_EQ(cur_y, 1);
    }
}

TEST_F(Dos, OtherCommandsRunNothing)
{
    // Near misses of the accepted command: another mode, a missing blank, a longer word, an extra
    // argument, and the command wrapped in a call of the interpreter.
    const char* refused[] = {"mode co40", "modeco80", "mode co80x", "mode co80 x", "dir", "", "command /c mode co80"};
    // DOS names its command interpreter in COMSPEC; having one set must not change the answer.
    setenv("COMSPEC", "/bin/false", 1);
    // The loop looks for the k in the top left corner, so the cursor has to stand there when the
    // test begins.
    cputs("kept");
    for (const char* cmd : refused) {
        EXPECT_EQ(pc::system(cmd), -1) << cmd;
        EXPECT_EQ(video[0][0].ch, 'k') << cmd;
    }
    // The C library's system takes a null command as the question whether a shell exists; here the
    // answer is that of a refused command.
    EXPECT_EQ(pc::system(nullptr), -1);
    unsetenv("COMSPEC");
}

// Only its address counts, as a vector that is not bios_tick.
void tick_routine() {}

TEST_F(Dos, ShutdownPutsTheTickBackAndIsSafeTwice)
{
    setvect(INT_TICK, tick_routine);
    platform_shutdown();
    EXPECT_EQ(getvect(INT_TICK), &bios_tick);
    // Has no check of its own: the repeat passes by returning.
    platform_shutdown();
}

TEST_F(Dos, ExitCodeIsTheLowByte)
{
    // Each EXPECT_EXIT then runs the test program again for its child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // -1 has all bits set, so its low byte is 255; 256 + 3 below keeps 3.
    EXPECT_EXIT(pc::exit(-1), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(pc::exit(256 + 3), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(pc::exit(0), ::testing::ExitedWithCode(0), "");
}

// DOS text files, each case written to a file of its own.
class TextFile : public Dos {
protected:
    void SetUp() override
    {
        Dos::SetUp();
        scratch_make(&dir, "dostext.", false);
    }
    void TearDown() override { scratch_remove(&dir); }
    // Returns the full path, so a test can open the file without changing directory. A directory
    // within name must exist already. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::string put(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.path + "/" + name;
        EXPECT_TRUE(write_file(path, bytes)) << path;
        return path;
    }
    // Every read as text, "<eof>" marking where the indicator became set.
    static std::vector<std::string> read_all(dosfile* f, int size)
    {
        std::vector<std::string> got;
        std::vector<char> buf(static_cast<size_t>(size));
        // Bounds the loop, so a reader that never sets the indicator gives a wrong list instead of
        // a hang.
        for (int guard = 0; guard < 100; guard++) {
            char* r = dos_gets(buf.data(), size, f);
            std::string s = r ? std::string(buf.data()) : "<null>";
            // The mark joins whatever the same read gave. "a\nlast" gives "a\n" and "last<eof>",
            // while a file ending in a line feed needs one more read, "<null><eof>".
            if (dos_eof(f)) s += "<eof>";
            got.push_back(s);
            if (dos_eof(f)) break;
        }
        return got;
    }
    scratch_dir dir;
};

TEST_F(TextFile, LinesAsDosText)
{
    using lines = std::vector<std::string>;
    // The Ctrl-Z that precedes an a stands in a literal of its own, because a is a hex digit and
    // would be read as part of the escape.
    struct { const char* what; std::string bytes; lines want; } cases[] = {
        {"LF ends", "a\nb\n", {"a\n", "b\n", "<null><eof>"}},
        {"CR LF", "a\r\nb\r\n", {"a\n", "b\n", "<null><eof>"}},
        {"bare CR dropped", "a\rb\r\n\r", {"ab\n", "<null><eof>"}},
        {"Ctrl-Z after the last LF", "a\n\x1A", {"a\n", "<null><eof>"}},
        {"Ctrl-Z before the last LF", "a\nb\x1A\n", {"a\n", "b<eof>"}},
        {"nothing behind Ctrl-Z", "\x1A" "a\n", {"<null><eof>"}},
        {"unterminated last line", "a\nlast", {"a\n", "last<eof>"}},
        {"empty file", "", {"<null><eof>"}},
        {"empty lines", "\n\r\n", {"\n", "\n", "<null><eof>"}},
    };
    for (const auto& c : cases) {
        dosfile* f = dos_open_text(put("case.txt", c.bytes).c_str());
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(read_all(f, 1024), c.want) << c.what;
        // Reaching the end of the file does not count as an error.
        EXPECT_FALSE(dos_error(f));
        dos_close(f);
    }
}

// A line is read whole: what does not fit is dropped, and the indicator says so.
TEST_F(TextFile, LongLinesAreCut)
{
    const std::string line(2000, 'x'), fits(1023, 'y');
    // With 1024 bytes of buffer a read holds 1023 characters and the closing NUL. The first line
    // loses 977 of its 2000, and the next read must start at "end", not in the dropped rest.
    dosfile* f = dos_open_text(put("long.txt", line + "\r\nend\n" + fits + "\n" + fits + "z\n" + fits).c_str());
    ASSERT_NE(f, nullptr);
    char buf[1024];
    struct { std::string text; bool cut; bool eof; } want[] = {
        {line.substr(0, 1023), true, false},
        {"end\n", false, false},
        {fits, false, false},                  // its line feed read, with no room left for it
        {fits, true, false},
        {fits, false, true},                   // the end of the file before a line feed
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.text.substr(0, 8));
        ASSERT_NE(dos_gets(buf, sizeof buf, f), nullptr);
        EXPECT_EQ(std::string(buf), w.text);
        EXPECT_EQ(dos_line_cut(f), w.cut);
        EXPECT_EQ(dos_eof(f), w.eof);
    }
    EXPECT_EQ(dos_gets(buf, sizeof buf, f), nullptr);
    dos_close(f);
}

TEST_F(TextFile, NulBytesAreData)
{
    // The length is given because a string made from the bare literal would stop at the NUL.
    dosfile* f = dos_open_text(put("nul.txt", std::string("a\0b\nc\n", 6)).c_str());
    ASSERT_NE(f, nullptr);
    char buf[16];
    ASSERT_NE(dos_gets(buf, sizeof buf, f), nullptr);
    // Compared by count, since buf read as a C string would be just "a".
    EXPECT_EQ(std::string(buf, 4), std::string("a\0b\n", 4));
    ASSERT_NE(dos_gets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "c\n");
    dos_close(f);
}

TEST_F(TextFile, LineEndsAcrossTheReadBuffer)
{
    // CR LF pairs and a Ctrl-Z placed on and around the 64 KB boundaries.
    std::string bytes, want_last;
    int lines = 0;
    while (bytes.size() < 3 * 65536 + 100) {
        // A round of 97 lines takes 4656 letters and 194 bytes of line ends, 4850 in all. That
        // does not divide 65536, so each 64 KB boundary falls at another point of the round.
        bytes += std::string(static_cast<size_t>(lines % 97), 'y') + "\r\n";
        lines++;
    }
    bytes += "tail\x1A" "more\n";
    dosfile* f = dos_open_text(put("big.txt", bytes).c_str());
    ASSERT_NE(f, nullptr);
    char buf[1024];
    for (int i = 0; i < lines; i++) {
        // The ASSERTs stop at the first wrong line instead of reporting nearly 4000 of them.
        ASSERT_NE(dos_gets(buf, sizeof buf, f), nullptr) << i;
        ASSERT_EQ(std::string(buf), std::string(static_cast<size_t>(i % 97), 'y') + "\n") << i;
        ASSERT_FALSE(dos_eof(f)) << i;
    }
    ASSERT_NE(dos_gets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "tail");
    EXPECT_TRUE(dos_eof(f));
    EXPECT_EQ(dos_gets(buf, sizeof buf, f), nullptr);
    dos_close(f);
}

TEST_F(TextFile, NamesMatchIgnoringCase)
{
    // Needs a file system that tells case apart: MENU.CFG, Menu.cfg and menu.CFG must be three
    // separate entries.
    put("MENU.CFG", "upper\n");
    put("Menu.cfg", "mixed\n");
    put("other.cfg", "other\n");
    put("FIFO.cfg", "fifo\n");
    // A decoy: the lookup of D/Sub.CFG must not fall back to this file in the current directory.
    put("sub.cfg", "sub\n");
    ASSERT_EQ(mkdir((dir.path + "/menu.CFG").c_str(), 0755), 0);   // a directory of the name asked for
    ASSERT_EQ(mkdir((dir.path + "/only.cfg").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir.path + "/D").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir.path + "/D/Sub.CFG").c_str(), 0755), 0);
    put("D/SUB.cfg", "deep\n");
    // Opening a FIFO to read normally waits for a writer, so a lookup that took this one could
    // hang the test.
    ASSERT_EQ(mkfifo((dir.path + "/fifo.CFG").c_str(), 0644), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The cases use relative names, and dos_name is compared with them without the scratch path.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // Byte order puts capitals first: E is 0x45 and e is 0x65, so MENU.CFG comes before Menu.cfg.
    // A null first_line marks a case whose open must fail with err.
    struct { const char* name; const char* first_line; const char* read; int err; } cases[] = {
        {"Menu.cfg", "mixed\n", "Menu.cfg", 0},  // the exact name first
        {"menu.cfg", "upper\n", "MENU.CFG", 0},  // else the first in byte order
        {"OTHER.CFG", "other\n", "other.cfg", 0},
        {"menu.CFG", "upper\n", "MENU.CFG", 0},  // a directory of the exact name is passed over
        {"fifo.CFG", "fifo\n", "FIFO.cfg", 0},   // so is a FIFO
        {"D/Sub.CFG", "deep\n", "D/SUB.cfg", 0}, // in the directory named
        {"only.cfg", nullptr, nullptr, EISDIR},  // nothing else: the directory's own failure
        {"none.cfg", nullptr, nullptr, ENOENT},
    };
    for (const auto& c : cases) {
        // Cleared so that the value checked below comes from this open.
        errno = 0;
        dosfile* f = dos_open_text(c.name);
        if (!c.first_line) {
            EXPECT_EQ(f, nullptr) << c.name;
            EXPECT_EQ(errno, c.err) << c.name;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_STREQ(dos_name(f), c.read) << c.name;
        char buf[64];
        ASSERT_NE(dos_gets(buf, sizeof buf, f), nullptr);
        EXPECT_STREQ(buf, c.first_line) << c.name;
        dos_close(f);
    }
    EXPECT_EQ(dos_open_text("."), nullptr) << "a directory is no text file";
    // Leaves the scratch directory before TearDown removes it.
    ASSERT_EQ(chdir(here), 0);
}

}  // namespace
