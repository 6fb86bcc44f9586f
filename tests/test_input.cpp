// The line editor, the input dialog and the ending allocation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "golden.h"
#include "menu/menu.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pctimer.h"

#include "platform/testhost/testing.h"
#include "screen/txtfunc.h"
#include "testutil.h"

using namespace pc;

namespace {

// Drives the line editor and the framed input dialog with scripted keys, then checks the text left
// in the buffer, the characters and colours in video, and the bells sent to standard output. The
// Input fixture reads screen cells back and has edit, which queues the keys, swaps standard output
// for a pipe, runs the editor and returns what the pipe received; Dialog does the same for the
// framed prompt. Keys have to be queued before the call, because the editor runs until one of them
// ends it. Calls expected to end the program, a refused allocation among them, run in a child
// process.
constexpr int FIELD_X = 5, FIELD_Y = 3;

// Keys a millisecond apart: the keyboard buffer holds fifteen keys.
void script(const key_list& keys)
{
    script_keys(now_ns(), keys, 1000000);
}

// Standard output goes to a pipe while the editor runs; the bells it
// received are counted once it is back, so that test failures still print.
struct stdout_capture {
    // Duplicate of the real standard output; capture_end puts it back and closes it, so each
    // capture_begin needs exactly one capture_end.
    int saved;
    int pipe_rd;
};

stdout_capture capture_begin()
{
    // Text still buffered from before would otherwise be flushed into the pipe later and be taken
    // for output of the editor.
    std::fflush(stdout);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    stdout_capture c{dup(STDOUT_FILENO), fds[0]};
    dup2(fds[1], STDOUT_FILENO);
    // Standard output is now the one write end left. With this descriptor still open, the read
    // loop in capture_end would never see the end of the pipe and would hang.
    close(fds[1]);
    return c;
}

// Nothing reads the pipe until this point, so what the editor writes has to fit into the pipe's
// own buffer; a handful of bells does.
std::string capture_end(stdout_capture c)
{
    // Flushed while standard output is still the pipe, so that buffered bells land there and not
    // on the restored output.
    std::fflush(stdout);
    // Restoring standard output also closes the last write end of the pipe, which lets the loop
    // below finish with a read of 0.
    dup2(c.saved, STDOUT_FILENO);
    close(c.saved);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(c.pipe_rd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(c.pipe_rd);
    return got;
}

int bells(const std::string& s)
{
    int n = 0;
    for (char c : s) n += c == 7;
    return n;
}

// SetUp runs once per test, not once per table entry, so the loops over cases call console_reset
// themselves; otherwise the paint of one case would be read as that of the next.
class Input : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_menu_screen();
    }
    // Screen positions here count from 1 and video counts from 0 with the row first: ch_at(5, 3)
    // reads video[2][4].
    static uint8_t ch_at(int x, int y) { return video[y - 1][x - 1].ch; }
    static uint8_t attr_at(int x, int y) { return video[y - 1][x - 1].attr; }
    // Takes the row before the columns, unlike ch_at, and includes both ends: row_text(9, 6, 15)
    // gives ten characters.
    static std::string row_text(int y, int x1, int x2)
    {
        std::string s;
        for (int x = x1; x <= x2; x++) s += static_cast<char>(video[y - 1][x - 1].ch);
        return s;
    }
    // Runs the editor on buf with the keys; returns what standard output received.
    static std::string edit(unsigned char* buf, const key_list& keys)
    {
        script(keys);
        const stdout_capture c = capture_begin();
        inputstring(FIELD_X, FIELD_Y, buf);
        return capture_end(c);
    }
};

struct edit_case {
    const char* what;
    std::string initial;
    key_list keys;
    std::string text;                          // afterwards
    std::string row;                           // characters of the field row from column FIELD_X on
    // Cells stay painted when the text shrinks: "hello" replaced by "x" still counts 5, with four
    // of them blank.
    int painted;                               // cells from FIELD_X on written black on light grey
    int beeps;
};

// Twenty characters are the most that typing can reach; LONG25 exceeds that to show what happens
// to a text that was already too long.
const std::string A20(20, 'a'), A19(19, 'a');
const std::string LONG25 = "abcdefghijklmnopqrstuvwxy";

TEST_F(Input, KeyScripts)
{
    // The expected texts follow two modes. Editing starts in replace mode, where a character typed
    // clears the old text first; a character or Backspace then leads to append mode, and Tab beeps
    // and goes back to replace mode. For "abc" with Backspace, d, Tab, e the text runs "ab",
    // "abd", "abd", "e", with one beep and three cells painted. A refused extended key beeps but
    // leaves the mode as it was.
    const edit_case cases[] = {
        {"Enter at once keeps the text", "hello", chars("\r"), "hello", "hello", 5, 0},
        {"first character replaces", "hello", chars("x\r"), "x", "x    ", 5, 0},
        {"then appends", "hello", chars("xyz\r"), "xyz", "xyz  ", 5, 0},
        {"Backspace first edits the text", "hello", chars("\bx\r"), "hellx", "hellx", 5, 0},
        {"Backspace to empty", "ab", chars("\b\b\r"), "", "   ", 2, 0},
        {"Backspace on empty beeps", "", chars("\b\r"), "", "", 0, 1},
        {"Backspace on empty twice", "", chars("\b\b\r"), "", "", 0, 2},
        {"Backspace past the start beeps once", "a", chars("\b\b\r"), "", " ", 1, 1},
        {"Backspace on empty leaves replace mode", "", chars("\bab\r"), "ab", "ab", 2, 1},
        {"Tab beeps and stays in replace mode", "hello", chars("\tz\r"), "z", "z    ", 5, 1},
        {"Tab after typing replaces what was typed", "", chars("ab\tc\r"), "c", "c ", 2, 1},
        {"Tab in append mode", "abc", chars("\bd\te\r"), "e", "e  ", 3, 1},
        {"arrow beeps, its code never stored", "ab", ext_key(SCAN_UP) + chars("\r"), "ab", "ab", 2, 1},
        {"extended key keeps replace mode", "ab", ext_key(SCAN_LEFT) + chars("x\r"), "x", "x ", 2, 1},
        {"extended key in append mode", "ab", chars("\b") + ext_key(SCAN_RIGHT) + chars("c\r"), "ac", "ac", 2, 1},
        {"second byte 27 is no Esc", "ab", ext_key(KEY_ESC) + chars("\r"), "ab", "ab", 2, 1},
        {"second byte 13 is no Enter", "ab", ext_key(KEY_ENTER) + chars("z\r"), "z", "z ", 2, 1},
        {"function key", "", ext_key(SCAN_F1) + chars("q\r"), "q", "q", 1, 1},
        {"twenty characters fit", "", chars(A20 + "\r"), A20, A20, 20, 0},
        {"the twenty-first beeps", "", chars(A20 + "b\r"), A20, A20 + " ", 20, 1},
        {"each refused key beeps once", "", chars(A20 + "bcd\r"), A20, A20, 20, 3},
        {"one more fits after Backspace", "", chars(A20 + "b\bc\r"), A19 + "c", A19 + "c", 20, 1},
        {"a longer initial text is shortened", LONG25, chars("\b\r"), LONG25.substr(0, 24), LONG25.substr(0, 24) + " ", 25, 0},
        {"but not lengthened", LONG25, chars("\bz\r"), LONG25.substr(0, 24), LONG25.substr(0, 24), 25, 1},
        {"and can be replaced", LONG25, chars("q\r"), "q", "q" + std::string(24, ' '), 25, 0},
        // Control bytes are text: the console sounds 7 without moving and
        // moves down for 10, and the next character is put back on the row.
        {"bell byte stored", "", chars("a\x07" "b\r"), "a\x07" "b", "ab", 2, 0},
        {"Backspace drops the bell byte's follower", "", chars("a\x07" "b\b\r"), "a\x07", "a  ", 3, 0},
        // Typed on the terminal: Ctrl-J is a line feed, Enter is CR.
        {"line feed stored", "", decode_typed("a\nb\r"), "a\nb", "ab", 2, 0},
        {"line feed then Backspace", "", decode_typed("a\nb\bc\r"), "a\nc", "ac ", 3, 0},
        {"keypad Enter ends", "ab", decode_typed("\x1bOM"), "ab", "ab", 2, 0},
        // Ctrl-Space is an extended key: it beeps and the next key is a key.
        {"Ctrl-Space beeps, the key after it counts", "ab", decode_typed(std::string("\0x\r", 3)), "x", "x ", 2, 1},
        // Esc with a key at once is that key with Alt: refused, never an exit.
        {"Alt-letter beeps", "ab", decode_typed("\x1bx\r"), "ab", "ab", 2, 1},
        {"Esc Tab beeps", "ab", decode_typed("\x1b\tz\r"), "z", "z ", 2, 1},
        {"Alt-e-acute beeps", "ab", decode_typed("\x1b\xC3\xA9\r"), "ab", "ab", 2, 1},
        {"Esc Ctrl-A beeps", "ab", decode_typed("\x1b\x01\r"), "ab", "ab", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        console_reset();
        const int bells_before = bell_pending;
        // Zero-filled, so that the copied text is terminated without copying a terminator; the
        // longest initial text has 25 bytes.
        unsigned char buf[64] = {};
        std::memcpy(buf, c.initial.data(), c.initial.size());
        const std::string out = edit(buf, c.keys);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), c.text);
        EXPECT_EQ(bells(out), c.beeps) << "beeps on standard output";
        // Together with the bell count this proves that no other byte was written to standard
        // output.
        EXPECT_EQ(out.size(), static_cast<size_t>(c.beeps)) << "nothing but bells";
        const int width = 30;
        // The expected row is padded to 30 cells, so leftovers behind the text are noticed too. A
        // row in the table must not exceed width, as the unsigned subtraction would wrap; the
        // longest has 25.
        std::string want = c.row + std::string(width - c.row.size(), ' ');
        EXPECT_EQ(row_text(FIELD_Y, FIELD_X, FIELD_X + width - 1), want);
        // The whole row is checked, so paint spilling to either side of the field fails as well:
        // with 5 painted cells, columns 5 to 9 are 0x70 and the rest keep the startup colour.
        for (int x = 1; x <= 80; x++) {
            const bool in_field = x >= FIELD_X && x < FIELD_X + c.painted;
            EXPECT_EQ(attr_at(x, FIELD_Y), in_field ? 0x70 : STARTUP_ATTR) << "column " << x;
        }
        for (int y = 1; y <= 25; y++) {
            if (y == FIELD_Y) continue;
            EXPECT_EQ(row_text(y, 1, 80), std::string(80, ' ')) << "row " << y << " untouched";
        }
        // Cases that type byte 7 are left out, because there the console rings for the stored
        // character itself.
        if (std::none_of(c.keys.begin(), c.keys.end(), [](const bios_key& k) { return k.ch == 7; })) {
            EXPECT_EQ(bell_pending, bells_before) << "refusals never ring through the console";
        }
        EXPECT_EQ(text_attr, 0x70) << "black on light grey stays current";
        EXPECT_TRUE(cursor_mode == cursor_shape::hidden) << "cursor hidden again";
        EXPECT_EQ(key_queue_len(), 0) << "every key consumed";
    }
}

TEST_F(Input, CursorShownWhileEditing)
{
    cursor_off();
    present();
    // Emptied after the hidden cursor has been sent, so that a show sequence found later must come
    // from the editing.
    headless_out.clear();
    unsigned char buf[32] = "ok";
    // The keys come later, so that the editor waits for them with the screen sent.
    test_key(1000000, {'x'});
    test_key(2000000, {'\r'});
    // The key list is empty because both keys are already queued above.
    edit(buf, {});
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "x");
    EXPECT_NE(headless_out.find("\x1b[?25h"), std::string::npos) << "the key wait showed the cursor";
    EXPECT_TRUE(cursor_mode == cursor_shape::hidden);
}

TEST_F(Input, RequestedBackgroundFifteenShowsLightGrey)
{
    unsigned char buf[32] = "ok";
    edit(buf, chars("\r"));
    // The high digit is the background and the low one the text colour: 7 on the screen, where a
    // background of 15 would read 0xF0.
    EXPECT_EQ(attr_at(FIELD_X, FIELD_Y), 0x70);
}

TEST_F(Input, EscEndsTheProgramWithOne)
{
    // Code 7 is reached only if inputstring returns, and it differs from the expected 1, so a
    // return fails the test. The child's standard output goes to /dev/null to keep its bytes out
    // of the test's own output.
    EXPECT_EXIT(
        {
            unsigned char buf[32] = "abc";
            script(chars("x\x1b"));
            std::fflush(stdout);
            const int fd = open("/dev/null", O_WRONLY);
            dup2(fd, STDOUT_FILENO);
            inputstring(FIELD_X, FIELD_Y, buf);
            std::fprintf(stderr, "returned");
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(1), "");
}

// --- datainput ------------------------------------------------------------

class Dialog : public Input {
protected:
    static std::string run(int x, int y, const std::string& prompt, const std::string& initial, const std::string& keys)
    {
        unsigned char buf[64] = {};
        std::memcpy(buf, initial.data(), initial.size());
        // datainput takes a writable pointer, so it gets a copy and the caller's prompt cannot
        // change.
        std::string p = prompt;
        script(chars(keys));
        const stdout_capture c = capture_begin();
        datainput(x, y, buf, reinterpret_cast<unsigned char*>(p.data()));
        // The captured text is not needed here, but the call is: it restores standard output and
        // closes the descriptors.
        capture_end(c);
        return reinterpret_cast<char*>(buf);
    }
    // Frame of the dialog at (x, y) with a prompt of len characters.
    static void expect_frame(int x, int y, int len, const std::string& what)
    {
        // One border cell, the prompt, twenty field cells, then the right border. At x 5 with ten
        // characters the prompt takes columns 6 to 15, the field 16 to 35, and the border stands
        // in 36.
        const int r = x + len + 21;
        EXPECT_EQ(ch_at(x, y), 0xDA) << what;
        EXPECT_EQ(ch_at(r, y), 0xBF) << what;
        EXPECT_EQ(ch_at(x, y + 2), 0xC0) << what;
        EXPECT_EQ(ch_at(r, y + 2), 0xD9) << what;
        EXPECT_EQ(ch_at(x, y + 1), 0xB3) << what;
        EXPECT_EQ(ch_at(r, y + 1), 0xB3) << what;
        for (int i = x + 1; i < r; i++) {
            EXPECT_EQ(ch_at(i, y), 0xC4) << what << " column " << i;
            EXPECT_EQ(ch_at(i, y + 2), 0xC4) << what << " column " << i;
        }
        // In the middle row just the two border cells are compared, since the prompt and the field
        // between them have colours of their own.
        for (int yy = y; yy <= y + 2; yy++)
            for (int i = x; i <= r; i++)
                if (yy != y + 1 || i == x || i == r) {
                    EXPECT_EQ(attr_at(i, yy), 0x1F) << what << " " << i << "," << yy;
                }
    }
};

TEST_F(Dialog, TenCharacterPromptAtFiveEight)
{
    EXPECT_EQ(run(5, 8, "Your name:", "", "abc\r"), "abc");
    expect_golden("datainput_prompt10");
    expect_frame(5, 8, 10, "frame");
    EXPECT_EQ(row_text(9, 6, 15), "Your name:");
    for (int x = 6; x <= 15; x++) EXPECT_EQ(attr_at(x, 9), 0x1B) << "prompt light cyan on blue, column " << x;
    EXPECT_EQ(row_text(9, 16, 35), "abc" + std::string(17, ' '));
    for (int x = 16; x <= 18; x++) EXPECT_EQ(attr_at(x, 9), 0x70) << x;
    for (int x = 19; x <= 35; x++) EXPECT_EQ(attr_at(x, 9), 0x1F) << "rest of the field white on blue: " << x;
    // Columns 4 and 37 and rows 7 and 11 lie directly around the frame, which covers columns 5 to
    // 36 and rows 8 to 10; nothing may be painted there.
    for (int y = 7; y <= 11; y++) {
        EXPECT_EQ(attr_at(4, y), STARTUP_ATTR);
        EXPECT_EQ(attr_at(37, y), STARTUP_ATTR);
    }
    for (int x = 1; x <= 80; x++) {
        EXPECT_EQ(attr_at(x, 7), STARTUP_ATTR);
        EXPECT_EQ(attr_at(x, 11), STARTUP_ATTR);
    }
    EXPECT_EQ(text_attr, 0x1F) << "white on blue left current";
    EXPECT_EQ(win_left, 1);
    EXPECT_EQ(win_right, 80);
    EXPECT_EQ(win_top, 1);
    EXPECT_EQ(win_bottom, 25);
}

TEST_F(Dialog, LeadingBlanksRemovedTrailingKept)
{
    struct strip_case { std::string initial, keys, want; };
    // Stripping covers the initial text as well as typed text and stops at the first character
    // that is not a space, so a leading tab keeps itself and the space behind it. Text of nothing
    // but spaces comes back empty.
    const strip_case cases[] = {
        {"", "  abc \r", "abc "},
        {"  abc ", "\r", "abc "},
        {"   ", "\r", ""},
        {"", "   \r", ""},
        {"a b ", "\r", "a b "},
        {"\t x", "\r", "\t x"},
        {" ", "\b\r", ""},
    };
    for (const auto& c : cases) {
        console_reset();
        EXPECT_EQ(run(5, 8, "Your name:", c.initial, c.keys), c.want) << "[" << c.initial << "] + [" << c.keys << "]";
    }
}

struct place_case {
    int x, y, len;
    int fx, fy;                                // where the frame's top-left lands
};

TEST_F(Dialog, DialogThatWouldNotFitIsMoved)
{
    // The right border must not pass column 80 nor the bottom one row 25: with ten characters x is
    // at most 49, so 60 becomes 49, and positions below 1 become 1. A frame whose corner would
    // fall exactly on (80, 25) moves up one more row, so (49, 23) becomes (49, 22), while (48, 23)
    // stays because its border ends in column 79.
    const place_case cases[] = {
        {5, 8, 10, 5, 8},   {49, 23, 10, 49, 22}, {60, 5, 10, 49, 5}, {60, 24, 10, 49, 22}, {0, 0, 10, 1, 1},
        {-7, 30, 10, 1, 23}, {1, 1, 58, 1, 1},    {1, 23, 58, 1, 22},  {48, 23, 10, 48, 23}, {49, 23, 9, 49, 23},
    };
    for (const auto& c : cases) {
        console_reset();
        // Every row marked, so that a scroll would show.
        for (int y = 1; y <= 25; y++) video[y - 1][0].ch = static_cast<uint8_t>('a' + y);
        const std::string prompt(static_cast<size_t>(c.len), 'p');
        run(c.x, c.y, prompt, "", "ok\r");
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + " prompt " + std::to_string(c.len);
        expect_frame(c.fx, c.fy, c.len, what);
        EXPECT_EQ(row_text(c.fy + 1, c.fx + 1, c.fx + c.len), prompt) << what;
        EXPECT_EQ(row_text(c.fy + 1, c.fx + c.len + 1, c.fx + c.len + 2), "ok") << what;
        EXPECT_EQ(ch_at(80, 25), ' ') << what << ": bottom-right cell never written";
        EXPECT_EQ(attr_at(80, 25), STARTUP_ATTR) << what;
        // Column 1 still holds its marks except where a frame at x 1 covers them; after a scroll
        // by one line, row y would show the mark of row y + 1.
        for (int y = 1; y <= 25; y++)
            if (c.fx > 1 || y < c.fy || y > c.fy + 2) {
                EXPECT_EQ(ch_at(1, y), 'a' + y) << what << ": no scroll, row " << y;
            }
    }
}

TEST_F(Dialog, MovedDialogScreen)
{
    run(60, 24, "Your name:", "", "abc\r");
    expect_golden("datainput_moved");
}

TEST_F(Dialog, LongPromptIsCut)
{
    const std::string prompt70 = "Please type the name of the file that the program should read next:   ";
    // Guards the literal: the test needs a prompt longer than the 58 characters that fit.
    ASSERT_EQ(prompt70.size(), 70u);
    EXPECT_EQ(run(1, 1, prompt70, "", "x\r"), "x");
    expect_golden("datainput_long_prompt");
    // 58 is what remains of 80 columns after two borders and twenty field cells, which puts the
    // field at columns 60 to 79 and the border in 80.
    expect_frame(1, 1, 58, "cut prompt");
    EXPECT_EQ(row_text(2, 2, 59), prompt70.substr(0, 58));
    EXPECT_EQ(ch_at(60, 2), 'x');
    EXPECT_EQ(ch_at(80, 2), 0xB3);
}

// --- char_malloc ----------------------------------------------------------

TEST_F(Input, CharMallocGivesUsableBlocks)
{
    // Zero must give a pointer too, not null, and 32767 is the largest value a short of 16 bits
    // holds.
    for (short n : {0, 1, 256, 32767}) {
        char* p = char_malloc(n);
        ASSERT_NE(p, nullptr) << n;
        if (n > 0) {
            std::memset(p, 'x', static_cast<size_t>(n));
            // Touches the last byte, so the block must really have n bytes; the caller owns it and
            // releases it with free.
            EXPECT_EQ(p[n - 1], 'x');
        }
        std::free(p);
    }
}

TEST_F(Input, FailedAllocationEndsTheProgramWithOne)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array;
    // unlink below uses the changed name.
    char path[] = "/tmp/char_malloc_stdout_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(fd, STDOUT_FILENO);
            char* p = char_malloc(-1);
            std::fprintf(stderr, "returned %p", static_cast<void*>(p));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(1), "");
    // Seeking to the end returns the file's size, so 0 means that the child wrote nothing to its
    // standard output before it ended.
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 0) << "the bell went through the console, not standard output";
    close(fd);
    unlink(path);
}

}  // namespace
