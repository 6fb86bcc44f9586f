// The key decoder, fed terminal bytes in one piece and cut at every point,
// and the key queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/keys.h"
#include "platform/pctimer.h"
#include "platform/term.h"
#include "platform/testing.h"

using namespace pc;

namespace {

// Feeds the chunks one after the other, then the silence that flushes a lone Esc.
std::string decode(std::initializer_list<std::string> chunks, bool then_silence = true)
{
    key_decoder d;
    key_decoder_init(&d);
    std::string keys;
    uint8_t out[256];
    for (const std::string& c : chunks) {
        int n = key_feed(&d, reinterpret_cast<const uint8_t*>(c.data()), static_cast<int>(c.size()), out, 256);
        keys.append(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    }
    if (then_silence) {
        int n = key_timeout(&d, out, 256);
        keys.append(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    }
    return keys;
}

std::string ext(int scan)
{
    return std::string(1, '\0') + static_cast<char>(scan);
}

struct key_case { const char* name; std::string in; std::string keys; };

const key_case cases[] = {
    {"letters", "aZ9 ~", "aZ9 ~"},
    {"enter CR", "\r", "\r"},
    {"ctrl-J stays a line feed", "\n", "\n"},
    {"NUL is Ctrl-2, an extended key", std::string(1, '\0'), ext(3)},
    {"NUL between keys", std::string("a\0\x1b[A", 5), "a" + ext(3) + ext(72)},
    {"NUL twice", std::string(2, '\0'), ext(3) + ext(3)},
    {"tab", "\t", "\t"},
    {"backspace BS", "\b", "\b"},
    {"backspace DEL", "\x7f", "\b"},
    {"ctrl-A", "\x01", "\x01"},
    {"up CSI", "\x1b[A", ext(72)},
    {"down CSI", "\x1b[B", ext(80)},
    {"right CSI", "\x1b[C", ext(77)},
    {"left CSI", "\x1b[D", ext(75)},
    {"up SS3", "\x1bOA", ext(72)},
    {"down SS3", "\x1bOB", ext(80)},
    {"right SS3", "\x1bOC", ext(77)},
    {"left SS3", "\x1bOD", ext(75)},
    {"ctrl-up modifiers ignored", "\x1b[1;5A", ext(72)},
    {"shift-left", "\x1b[1;2D", ext(75)},
    {"home CSI H", "\x1b[H", ext(71)},
    {"home SS3 H", "\x1bOH", ext(71)},
    {"home 1~", "\x1b[1~", ext(71)},
    {"home 7~", "\x1b[7~", ext(71)},
    {"end CSI F", "\x1b[F", ext(79)},
    {"end SS3 F", "\x1bOF", ext(79)},
    {"end 4~", "\x1b[4~", ext(79)},
    {"end 8~", "\x1b[8~", ext(79)},
    {"insert", "\x1b[2~", ext(82)},
    {"delete", "\x1b[3~", ext(83)},
    {"ctrl-delete", "\x1b[3;5~", ext(83)},
    {"page up", "\x1b[5~", ext(73)},
    {"page down", "\x1b[6~", ext(81)},
    {"F1 SS3", "\x1bOP", ext(59)},
    {"F2 SS3", "\x1bOQ", ext(60)},
    {"F3 SS3", "\x1bOR", ext(61)},
    {"F4 SS3", "\x1bOS", ext(62)},
    {"F1 CSI modified", "\x1b[1;2P", ext(59)},
    {"F1 11~", "\x1b[11~", ext(59)},
    {"F4 14~", "\x1b[14~", ext(62)},
    {"F5", "\x1b[15~", ext(63)},
    {"F6", "\x1b[17~", ext(64)},
    {"F7", "\x1b[18~", ext(65)},
    {"F8", "\x1b[19~", ext(66)},
    {"F9", "\x1b[20~", ext(67)},
    {"F10", "\x1b[21~", ext(68)},
    {"F1 Linux console", "\x1b[[A", ext(59)},
    {"F5 Linux console", "\x1b[[E", ext(63)},
    {"keypad enter", "\x1bOM", "\r"},
    {"keypad enter with a modifier", "\x1bO2M", "\r"},
    {"keypad digit", "\x1bOq", "1"},
    {"several keys", "a\x1b[Ab\x1b[5~\r", "a" + ext(72) + "b" + ext(73) + "\r"},
    {"lone Esc", "\x1b", "\x1b"},
    {"Esc twice", "\x1b\x1b", "\x1b\x1b"},
    {"Esc then arrow", "\x1b\x1b[A", "\x1b" + ext(72)},
    {"unknown tilde dropped", "\x1b[99~x", "x"},
    {"overlong parameter dropped whole", "\x1b[99999999999~x", "x"},
    {"parameter past 32 bits dropped", "\x1b[4294967297~x", "x"},
    {"parameter of 64 digits dropped", "\x1b[" + std::string(60, '9') + "~x", "x"},
    {"leading zeros are no size", "\x1b[00000000000000011~", ext(59)},
    {"unknown final dropped", "\x1b[1;5Yx", "x"},
    {"focus report dropped", "\x1b[Ix", "x"},
    {"mouse report dropped", "\x1b[<0;12;5Mx", "x"},
    {"query reply dropped", "\x1b[?1;2cx", "x"},
    {"alt-Q", "\x1bq", ext(16)},
    {"alt-P", "\x1bp", ext(25)},
    {"alt-A", "\x1b" "a", ext(30)},
    {"alt-L", "\x1bl", ext(38)},
    {"alt-Z", "\x1bz", ext(44)},
    {"alt-M", "\x1bm", ext(50)},
    {"alt-shift-X as alt-X", "\x1bXy", ext(45) + "y"},
    {"alt-1", "\x1b" "1", ext(120)},
    {"alt-9", "\x1b" "9", ext(128)},
    {"alt-0", "\x1b" "0", ext(129)},
    {"alt-O alone", "\x1bO", ext(24)},
    {"alt-enter", "\x1b\r", ext(28)},
    {"alt-backspace", "\x1b\x7f", ext(14)},
    {"alt-tab", "\x1b\t", ext(165)},
    {"alt-space is a space", "\x1b ", " "},
    {"alt-e-acute has no code", "\x1b\xC3\xA9", ext(56)},
    {"alt-ctrl-A has no code", "\x1b\x01", ext(56)},
    {"alt-ctrl-J has no code", "\x1b\n", ext(56)},
    {"alt-NUL has no code", std::string("\x1b\0", 2), ext(56)},
    {"alt-minus has no code", "\x1b-", ext(56)},
    {"alt-[ alone has no code", "\x1b[", ext(56)},
    {"alt with a latin-1 byte", "\x1b\xE9", ext(56)},
    {"alt with broken utf-8", "\x1b\xC3" "a", ext(56) + "a"},
    {"unknown SS3 dropped", "\x1bOzq", "q"},
    {"unfinished sequence dropped on silence", "\x1b[1;", ""},
    {"sequence cut by a control byte", "\x1b[1\r", "\r"},
    {"utf-8 e acute", "\xC3\xA9", "\x82"},
    {"utf-8 double frame", "\xE2\x95\x94", "\xC9"},
    {"utf-8 smiley", "\xE2\x98\xBA", "\x01"},
    {"utf-8 missing from cp437", "\xE2\x82\xAC" "a", "a"},
    {"utf-8 four bytes missing", "\xF0\x9F\x98\x80" "a", "a"},
    {"utf-8 overlong dropped", "\xE0\x80\xA0" "a", "a"},
    {"stray continuation as itself", "\x80", "\x80"},
    {"broken utf-8 as itself", "\xC3" "a", "\xC3" "a"},
    {"latin-1 byte as itself", "\xE9", "\xE9"},
};

TEST(Keys, DecodesInOnePiece)
{
    for (const key_case& c : cases) EXPECT_EQ(decode({c.in}), c.keys) << c.name;
}

TEST(Keys, DecodesSplitAtEveryPoint)
{
    for (const key_case& c : cases)
        for (size_t cut = 1; cut < c.in.size(); cut++)
            EXPECT_EQ(decode({c.in.substr(0, cut), c.in.substr(cut)}), c.keys) << c.name << " cut at " << cut;
}

TEST(Keys, DecodesByteByByte)
{
    for (const key_case& c : cases) {
        key_decoder d;
        key_decoder_init(&d);
        std::string keys;
        uint8_t out[8];
        for (char ch : c.in) {
            uint8_t b = static_cast<uint8_t>(ch);
            int n = key_feed(&d, &b, 1, out, 8);
            keys.append(reinterpret_cast<char*>(out), static_cast<size_t>(n));
        }
        int n = key_timeout(&d, out, 8);
        keys.append(reinterpret_cast<char*>(out), static_cast<size_t>(n));
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

TEST(Keys, LoneEscWaitsForSilence)
{
    key_decoder d;
    key_decoder_init(&d);
    uint8_t out[8];
    const uint8_t esc = 27;
    EXPECT_EQ(key_feed(&d, &esc, 1, out, 8), 0);
    EXPECT_TRUE(key_pending(&d));
    ASSERT_EQ(key_timeout(&d, out, 8), 1);
    EXPECT_EQ(out[0], 27);
    EXPECT_FALSE(key_pending(&d));
    EXPECT_EQ(key_timeout(&d, out, 8), 0);
}

TEST(Keys, UnfinishedSequenceIsPendingThenDropped)
{
    EXPECT_EQ(decode({"\x1b[", "1;"}, false), "");
    EXPECT_EQ(decode({"\x1b[1;"}), "");
    EXPECT_EQ(decode({"\x1bO2"}), "");
}

// No terminal byte ever gives a lone 0, which would make the reader take the
// next key for a scan code: every 0 out of the decoder is followed by one.
TEST(Keys, EveryZeroHasItsScanCode)
{
    for (int b = 0; b < 256; b++)
        for (const std::string& in : {std::string{static_cast<char>(b)}, std::string{'\x1b', static_cast<char>(b)}}) {
            const std::string keys = decode({in});
            for (size_t i = 0; i < keys.size(); i++)
                if (keys[i] == '\0') {
                    ASSERT_LT(i + 1, keys.size()) << "byte " << b;
                    EXPECT_NE(keys[i + 1], '\0') << "byte " << b;
                    i++;
                }
        }
}

TEST(Keys, RunawaySequenceIsDropped)
{
    std::string junk = "\x1b[" + std::string(200, '1') + "~a";
    EXPECT_EQ(decode({junk}), "a");
}

TEST(Keys, NeverWritesHalfAnExtendedKey)
{
    key_decoder d;
    key_decoder_init(&d);
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    const std::string in = "a\x1b[A";
    int n = key_feed(&d, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), out, 2);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(out[0], 'a');
}

// The queue is the BIOS keyboard buffer: fifteen keys, an extended one
// taking one place for its two bytes; keys beyond are dropped, not queued.
TEST(KeyQueue, HoldsFifteenKeysFirstInFirstOut)
{
    key_queue_clear();
    for (int i = 0; i < 20; i++) EXPECT_EQ(key_queue_push(static_cast<uint8_t>('a' + i)), i < KEY_BUFFER_KEYS) << i;
    EXPECT_EQ(key_queue_len(), KEY_BUFFER_KEYS);
    for (int i = 0; i < KEY_BUFFER_KEYS; i++) EXPECT_EQ(key_queue_pop(), 'a' + i);
    EXPECT_EQ(key_queue_len(), 0);

    for (int i = 0; i < 20; i++) EXPECT_EQ(key_queue_push(0, 80), i < KEY_BUFFER_KEYS) << i;
    EXPECT_EQ(key_queue_len(), 2 * KEY_BUFFER_KEYS);
    EXPECT_EQ(key_queue_pop(), 0);
    // The key left the buffer with its 0: there is room for one more, and
    // its scan code still comes next.
    EXPECT_TRUE(key_queue_push('z'));
    EXPECT_FALSE(key_queue_push('y'));
    EXPECT_EQ(key_queue_pop(), 80);
    for (int i = 1; i < KEY_BUFFER_KEYS; i++) {
        EXPECT_EQ(key_queue_pop(), 0);
        EXPECT_EQ(key_queue_pop(), 80);
    }
    EXPECT_EQ(key_queue_pop(), 'z');
    EXPECT_EQ(key_queue_len(), 0);
    key_queue_clear();
}

// --- the terminal as the keyboard ---------------------------------------

// In a child process of its own: a new session whose controlling terminal is
// a fresh pseudo-terminal, taken over by the program as its keyboard. Returns
// the master side, through which the test types; -1 if that failed.
int own_terminal()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || setsid() < 0) return -1;
    const int slave = open(ptsname(master), O_RDWR);  // the first terminal a session leader opens is its own
    if (slave < 0) return -1;
    setenv("TERM", "xterm", 1);
    test_clock = false;
    headless = false;
    term_takeover();
    key_queue_clear();
    return master;
}

bool type_bytes(int master, const std::string& bytes)
{
    return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Bytes typed that the program has not read yet (-1 on failure).
int unread_bytes()
{
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
    int n = -1;
    if (tty >= 0 && ioctl(tty, FIONREAD, &n) != 0) n = -1;
    if (tty >= 0) close(tty);
    return n;
}

// Waits until what was typed has reached the terminal, or is read, as the
// pseudo-terminal passes it on a moment later.
bool wait_unread(bool (*done)(int), void (*meanwhile)())
{
    const int64_t give_up = now_ns() + 5000000000;
    while (now_ns() < give_up) {
        if (done(unread_bytes())) return true;
        meanwhile();
    }
    return false;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// A key held down while a sound plays: its keys are read as they come and
// the buffer keeps fifteen, so none of them waits anywhere else to be taken
// once the sound is over.
TEST(KeyboardBuffer, FillsWhileASoundPlaysAndDropsTheRest)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int master = own_terminal();
            if (master < 0) std::_Exit(2);
            if (!type_bytes(master, repeat("\x1b[B", 100))) std::_Exit(3);
            if (!wait_unread([](int n) { return n == 300; }, [] { usleep(1000); })) std::_Exit(4);
            // A sound plays: the program sleeps, and reads the keys meanwhile.
            if (!wait_unread([](int n) { return n == 0; }, [] { term_sleep_until(now_ns() + 10000000); })) std::_Exit(5);
            if (key_queue_len() != 2 * KEY_BUFFER_KEYS) std::_Exit(6);
            for (int i = 0; i < KEY_BUFFER_KEYS; i++)
                if (key_queue_pop() != 0 || key_queue_pop() != 80) std::_Exit(7);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A paste while the program waits for keys is taken whole, however long:
// the part the buffer has no room for waits in the terminal.
TEST(KeyboardBuffer, PasteToAWaitingProgramIsTakenWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int master = own_terminal();
            if (master < 0) std::_Exit(2);
            const std::string paste = repeat("abcd\x1b[A", 20);
            if (!type_bytes(master, paste)) std::_Exit(3);
            std::string got;
            const int64_t give_up = now_ns() + 5000000000;
            while (got.size() < 20 * 6 && now_ns() < give_up) {
                term_poll_input(now_ns() + 100000000);
                if (key_queue_len() > 2 * KEY_BUFFER_KEYS) std::_Exit(4);
                while (key_queue_len() > 0) got += static_cast<char>(key_queue_pop());
            }
            if (got != repeat("abcd" + ext(72), 20)) std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
