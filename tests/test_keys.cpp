// The key decoder, fed terminal bytes in one piece and cut at every point,
// and the key queue.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/host/caps.h"
#include "platform/host/decoder.h"
#include "platform/host/query.h"
#include "platform/host/tty.h"
#include "platform/pc/pctimer.h"

#include "platform/testhost/testing.h"
#include "testutil.h"
#include "vterm_screen.h"

using namespace pc;

namespace {

// Feeds the chunks one after the other, then (with then_silence) the silence
// that flushes a lone Esc; returns the events.
std::vector<term_event> decode_events(key_decoder* d, const std::vector<std::string>& chunks, bool then_silence = true)
{
    std::vector<term_event> events;
    term_event out[256];
    for (const std::string& c : chunks) {
        const int n = key_feed(d, reinterpret_cast<const uint8_t*>(c.data()), static_cast<int>(c.size()), out, 256);
        events.insert(events.end(), out, out + n);
    }
    if (then_silence) {
        const int n = key_timeout(d, out, 256);
        events.insert(events.end(), out, out + n);
    }
    return events;
}

// The keys and mouse presses among the events, in order.
key_list keys_of(const std::vector<term_event>& events)
{
    key_list keys;
    for (const term_event& e : events)
        if (e.kind == event_kind::key || e.kind == event_kind::mouse) keys.push_back(e.key);
    return keys;
}

key_list decode_keys(key_decoder* d, const std::vector<std::string>& chunks, bool then_silence = true)
{
    return keys_of(decode_events(d, chunks, then_silence));
}

// The bytes getch gives for the keys of the chunks.
std::string decode(const std::vector<std::string>& chunks, bool then_silence = true)
{
    key_decoder d;
    key_decoder_init(&d);
    return getch_bytes(decode_keys(&d, chunks, then_silence));
}

std::string ext(int scan)
{
    return std::string(1, '\0') + static_cast<char>(scan);
}

struct key_case { std::string name; std::string in; std::string keys; };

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
    {"ctrl-up", "\x1b[1;5A", ext(141)},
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
    {"ctrl-delete", "\x1b[3;5~", ext(147)},
    {"page up", "\x1b[5~", ext(73)},
    {"page down", "\x1b[6~", ext(81)},
    {"F1 SS3", "\x1bOP", ext(59)},
    {"F2 SS3", "\x1bOQ", ext(60)},
    {"F3 SS3", "\x1bOR", ext(61)},
    {"F4 SS3", "\x1bOS", ext(62)},
    {"shift-F1 CSI", "\x1b[1;2P", ext(84)},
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
    {"Esc three times", "\x1b\x1b\x1b", "\x1b\x1b\x1b"},
    {"Esc then alt-X", "\x1b\x1bx", "\x1b" + ext(45)},
    {"Esc then alt-e-acute", "\x1b\x1b\xC3\xA9", "\x1b" + ext(56)},
    {"Esc then alt-[ alone", "\x1b\x1b[", "\x1b" + ext(56)},
    {"Esc, Esc and an arrow", "\x1b\x1b\x1b[A", "\x1b" + ext(152)},
    {"alt-up as Esc and the arrow", "\x1b\x1b[A", ext(152)},
    {"alt-down", "\x1b\x1b[B", ext(160)},
    {"alt-down SS3", "\x1b\x1bOB", ext(160)},
    {"alt-left", "\x1b\x1b[D", ext(155)},
    {"alt-right", "\x1b\x1bOC", ext(157)},
    {"alt-home", "\x1b\x1b[1~", ext(151)},
    {"alt-end", "\x1b\x1b[F", ext(159)},
    {"alt-page-up", "\x1b\x1b[5~", ext(153)},
    {"alt-page-down", "\x1b\x1b[6~", ext(161)},
    {"alt-insert", "\x1b\x1b[2~", ext(162)},
    {"alt-delete", "\x1b\x1b[3~", ext(163)},
    {"alt-F1", "\x1b\x1bOP", ext(104)},
    {"alt-F10", "\x1b\x1b[21~", ext(113)},
    {"alt-F1 Linux console", "\x1b\x1b[[A", ext(104)},
    {"alt-F12", "\x1b\x1b[24~", ext(140)},
    {"alt-shift-tab has no code", "\x1b\x1b[Z", ext(56)},
    {"alt-keypad-enter", "\x1b\x1bOM", ext(28)},
    {"alt with an unknown sequence dropped", "\x1b\x1b[99~x", "x"},
    {"alt and arrows in a row", "\x1b\x1b[B\x1b\x1b[A\x1b[B", ext(160) + ext(152) + ext(80)},
    {"unknown tilde dropped", "\x1b[99~x", "x"},
    {"overlong parameter dropped whole", "\x1b[99999999999~x", "x"},
    {"parameter past 32 bits dropped", "\x1b[4294967297~x", "x"},
    {"parameter of 64 digits dropped", "\x1b[" + std::string(60, '9') + "~x", "x"},
    {"leading zeros are no size", "\x1b[00000000000000011~", ext(59)},
    {"unknown final dropped", "\x1b[1;5Yx", "x"},
    {"focus report dropped", "\x1b[Ix", "x"},
    {"ctrl-home CSI 1;5H", "\x1b[1;5H", ext(119)},
    {"shift-end CSI 1;2F", "\x1b[1;2F", ext(79)},
    {"ctrl-home SS3 5H", "\x1bO5H", ext(119)},
    {"ctrl-page up 5;5~", "\x1b[5;5~", ext(132)},
    {"shift-page down 6;2~", "\x1b[6;2~", ext(81)},
    {"home Linux console 1~", "\x1b[1~a", ext(71) + "a"},
    {"end Linux console 4~", "\x1b[4~a", ext(79) + "a"},
    {"shift-home rxvt 7$", "\x1b[7$a", ext(71) + "a"},
    {"shift-page up rxvt 5$", "\x1b[5$", ext(73)},
    {"ctrl-end rxvt 8^", "\x1b[8^", ext(117)},
    {"ctrl-shift-page down rxvt 6@", "\x1b[6@", ext(118)},
    {"alt-down xterm", "\x1b[1;3B", ext(160)},
    {"ctrl-down xterm", "\x1b[1;5B", ext(145)},
    {"shift-down xterm", "\x1b[1;2B", ext(80)},
    {"ctrl-shift-down is ctrl-down", "\x1b[1;6B", ext(145)},
    {"ctrl-alt-down is alt-down", "\x1b[1;7B", ext(160)},
    {"meta-down has no code", "\x1b[1;9B", ext(56)},
    {"super-ctrl-down has no code", "\x1b[1;13B", ext(56)},
    {"alt-down SS3 with modifier", "\x1bO3B", ext(160)},
    {"ctrl-down CSI m B", "\x1b[5B", ext(145)},
    {"modifier 1 is none", "\x1b[1;1B", ext(80)},
    {"Esc before a modified key adds Alt", "\x1b\x1b[1;5B", ext(160)},
    {"ctrl-left", "\x1b[1;5D", ext(115)},
    {"ctrl-right", "\x1b[1;5C", ext(116)},
    {"ctrl-end", "\x1b[1;5F", ext(117)},
    {"ctrl-page down", "\x1b[6;5~", ext(118)},
    {"ctrl-insert", "\x1b[2;5~", ext(146)},
    {"shift-delete is delete", "\x1b[3;2~", ext(83)},
    {"alt-F5 xterm", "\x1b[15;3~", ext(108)},
    {"ctrl-F12 xterm", "\x1b[24;5~", ext(138)},
    {"shift-F11 xterm", "\x1b[23;2~", ext(135)},
    {"alt-F4 SS3 with modifier", "\x1bO3S", ext(107)},
    {"ctrl-F1 CSI m P", "\x1b[5P", ext(94)},
    {"shift-up rxvt", "\x1b[a", ext(72)},
    {"shift-left rxvt", "\x1b[d", ext(75)},
    {"ctrl-up rxvt", "\x1bOa", ext(141)},
    {"ctrl-down rxvt", "\x1bOb", ext(145)},
    {"ctrl-right rxvt", "\x1bOc", ext(116)},
    {"ctrl-left rxvt", "\x1bOd", ext(115)},
    {"alt-ctrl-down rxvt", "\x1b\x1bOb", ext(160)},
    {"ctrl-F1 rxvt", "\x1b[11^", ext(94)},
    {"shift-F3 rxvt F13", "\x1b[25~", ext(86)},
    {"shift-F10 rxvt F20", "\x1b[34~", ext(93)},
    {"ctrl-shift-F5 rxvt", "\x1b[28^", ext(98)},
    {"shift-F12 rxvt", "\x1b[24$", ext(136)},
    {"ctrl-shift-insert rxvt", "\x1b[2@", ext(146)},
    {"alt-shift-home rxvt", "\x1b\x1b[7$", ext(151)},
    {"shift-tab with ctrl has no code", "\x1b[1;6Z", ext(56)},
    {"shift-tab with shift", "\x1b[1;2Z", ext(15)},
    {"keypad ctrl-enter has no code", "\x1bO5M", ext(56)},
    {"keypad alt-enter", "\x1bO3M", ext(28)},
    {"keypad shift-digit", "\x1bO2r", "2"},
    {"keypad separator", "\x1bOl", ","},
    {"keypad operators", "\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo", "*+-./"},
    {"keypad digits", "\x1bOp\x1bOt\x1bOy", "049"},
    {"modifier too large dropped", "\x1b[1;99999Bx", "x"},
    {"modifier with a sub-parameter dropped", "\x1b[1;5:1Bx", "x"},
    {"mouse press SGR", "\x1b[<0;12;5Mx", ext(240) + "x"},
    {"mouse release SGR is no key", "\x1b[<0;12;5mx", "x"},
    {"mouse motion SGR is no key", "\x1b[<32;13;5Mx", "x"},
    {"mouse press with Shift and Ctrl", "\x1b[<20;1;1M", ext(240)},
    {"mouse press middle", "\x1b[<1;3;4M", ext(240)},
    {"mouse press right", "\x1b[<2;3;4M", ext(240)},
    {"mouse button 8 is no key", "\x1b[<128;3;4Mx", "x"},
    {"wheel up SGR is up", "\x1b[<64;40;12M", ext(72)},
    {"wheel down SGR is down", "\x1b[<65;40;12M", ext(80)},
    {"wheel sideways is no key", "\x1b[<66;40;12M\x1b[<67;40;12Mx", "x"},
    {"mouse report of two values dropped", "\x1b[<0;12Mx", "x"},
    {"mouse report of four values dropped", "\x1b[<0;1;2;3Mx", "x"},
    {"mouse report with an empty value dropped", "\x1b[<0;;5Mx", "x"},
    {"mouse report with a huge value", "\x1b[<0;123456789;5M", ext(240)},
    {"mouse press X10", "\x1b[M !!x", ext(240) + "x"},
    {"mouse release X10 is no key", "\x1b[M#!!x", "x"},
    {"mouse press X10 far right", "\x1b[M \xff\x80", ext(240)},
    {"mouse press X10 with control bytes as cell", "\x1b[M \x1b\r", ext(240)},
    {"wheel up X10", "\x1b[M`!!", ext(72)},
    {"wheel down X10", "\x1b[Ma!!", ext(80)},
    {"mouse motion X10 is no key", "\x1b[M@!!x", "x"},
    {"unfinished X10 report dropped on silence", "\x1b[M !", ""},
    {"presses and keys", "a\x1b[<0;1;1M\x1b[Bb\x1b[M\x22!!", "a" + ext(240) + ext(80) + "b" + ext(240)},
    {"query reply dropped", "\x1b[?1;2cx", "x"},
    {"alt-Q", "\x1bq", ext(16)},
    {"alt-P", "\x1bp", ext(25)},
    {"alt-A", "\x1b" "a", ext(30)},
    {"alt-L", "\x1bl", ext(38)},
    {"alt-Z", "\x1bz", ext(44)},
    {"alt-M", "\x1bm", ext(50)},
    {"alt-shift-X as alt-X", "\x1bX", ext(45)},
    {"alt-shift-P as alt-P", "\x1bP", ext(25)},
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
    {"alt-] alone has no code", "\x1b]", ext(56)},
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
    {"ctrl-F3 CSI 1;5R is no cursor report", "\x1b[1;5R", ext(96)},
    {"8-bit CSI: up", "\x9b" "Ax", ext(72) + "x"},
    {"8-bit SS3: F1", "\x8fP", ext(59)},
    {"8-bit CSI as UTF-8: down", "\xC2\x9B" "B", ext(80)},
    {"esc before an 8-bit CSI: alt-down", "\x1b\x9b" "B", ext(160)},
    {"8-bit CSI alone dropped", "\x9b", ""},
    {"8-bit ST alone dropped", "\x9cx", "x"},
};

// The PC's codes of the grey keys and F1-F12, alone and with Shift, Ctrl
// and Alt, as the BIOS gives them; and how terminals send each key.
struct pc_key { const char* name; int normal, shift, ctrl, alt; char letter; int tilde; };
const pc_key pc_keys[] = {
    {"up", 72, 72, 141, 152, 'A', 0},     {"down", 80, 80, 145, 160, 'B', 0},
    {"right", 77, 77, 116, 157, 'C', 0},  {"left", 75, 75, 115, 155, 'D', 0},
    {"home", 71, 71, 119, 151, 'H', 1},   {"end", 79, 79, 117, 159, 'F', 4},
    {"insert", 82, 82, 146, 162, 0, 2},   {"delete", 83, 83, 147, 163, 0, 3},
    {"page up", 73, 73, 132, 153, 0, 5},  {"page down", 81, 81, 118, 161, 0, 6},
    {"F1", 59, 84, 94, 104, 'P', 11},     {"F2", 60, 85, 95, 105, 'Q', 12},
    {"F3", 61, 86, 96, 106, 'R', 13},     {"F4", 62, 87, 97, 107, 'S', 14},
    {"F5", 63, 88, 98, 108, 0, 15},       {"F6", 64, 89, 99, 109, 0, 17},
    {"F7", 65, 90, 100, 110, 0, 18},      {"F8", 66, 91, 101, 111, 0, 19},
    {"F9", 67, 92, 102, 112, 0, 20},      {"F10", 68, 93, 103, 113, 0, 21},
    {"F11", 133, 135, 137, 139, 0, 23},   {"F12", 134, 136, 138, 140, 0, 24},
};

// Every form of every key with every set of Shift, Alt and Ctrl: xterm's
// CSI 1 ; m X, SS3 m X and CSI m X, CSI n ; m ~, and rxvt's ~ $ ^ @ with an
// Esc before for Alt. Alt counts first, then Ctrl, then Shift.
std::vector<key_case> modifier_cases()
{
    std::vector<key_case> out;
    const auto add = [&](const std::string& name, const std::string& in, int code) { out.push_back({name, in, ext(code)}); };
    for (const pc_key& k : pc_keys) {
        for (int m = 2; m <= 8; m++) {
            const int bits = m - 1;
            const int code = bits & 2 ? k.alt : bits & 4 ? k.ctrl : k.shift;
            const std::string mod = std::to_string(m);
            const std::string what = std::string(k.name) + " modifier " + mod;
            if (k.letter) {
                add(what + " CSI 1;m", "\x1b[1;" + mod + k.letter, code);
                add(what + " SS3 m", "\x1bO" + mod + k.letter, code);
                add(what + " CSI m", "\x1b[" + mod + k.letter, code);
            }
            if (k.tilde) add(what + " CSI n;m ~", "\x1b[" + std::to_string(k.tilde) + ";" + mod + "~", code);
        }
        if (k.tilde) {
            const std::string n = "\x1b[" + std::to_string(k.tilde);
            add(std::string(k.name) + " rxvt shift", n + "$", k.shift);
            add(std::string(k.name) + " rxvt ctrl", n + "^", k.ctrl);
            add(std::string(k.name) + " rxvt ctrl-shift", n + "@", k.ctrl);
            add(std::string(k.name) + " rxvt alt-shift", "\x1b" + n + "$", k.alt);
            add(std::string(k.name) + " rxvt alt-ctrl", "\x1b" + n + "^", k.alt);
            add(std::string(k.name) + " CSI n;1 ~", n + ";1~", k.normal);
        }
    }
    return out;
}

std::vector<key_case> all_cases()
{
    std::vector<key_case> out(std::begin(cases), std::end(cases));
    const std::vector<key_case> mods = modifier_cases();
    out.insert(out.end(), mods.begin(), mods.end());
    return out;
}

TEST(Keys, DecodesInOnePiece)
{
    for (const key_case& c : all_cases()) EXPECT_EQ(decode({c.in}), c.keys) << c.name;
}

TEST(Keys, DecodesSplitAtEveryPoint)
{
    for (const key_case& c : all_cases())
        for (size_t cut = 1; cut < c.in.size(); cut++)
            EXPECT_EQ(decode({c.in.substr(0, cut), c.in.substr(cut)}), c.keys) << c.name << " cut at " << cut;
}

TEST(Keys, DecodesByteByByte)
{
    for (const key_case& c : all_cases()) {
        std::vector<std::string> bytes;
        for (char ch : c.in) bytes.emplace_back(1, ch);
        EXPECT_EQ(decode(bytes), c.keys) << c.name;
    }
}

TEST(Keys, LoneEscWaitsForSilence)
{
    key_decoder d;
    key_decoder_init(&d);
    term_event out[8];
    const uint8_t esc = 27;
    EXPECT_EQ(key_feed(&d, &esc, 1, out, 8), 0);
    EXPECT_TRUE(key_pending(&d));
    ASSERT_EQ(key_timeout(&d, out, 8), 1);
    EXPECT_TRUE(out[0].kind == event_kind::key);
    EXPECT_EQ(out[0].key.ch, 27);
    EXPECT_EQ(out[0].key.scan, 0);
    EXPECT_FALSE(key_pending(&d));
    EXPECT_EQ(key_timeout(&d, out, 8), 0);
}

// Only what may begin a terminal's reply (ESC ] ..., ESC [ ? ...) is worth
// waiting for past an Esc's silence, and only the bytes that go on with one.
TEST(Keys, WhatMayBeginAReply)
{
    struct {
        const char* pending;
        bool may_be_reply;
        const char* goes_on;                   // next bytes that keep it a possible reply
        const char* ends;                      // and some that do not
    } cases[] = {
        {"\x1b", true, "[]", "\r\x1b" "AO ~"},
        {"\x1b[", true, "?", "AB1~;"},
        {"\x1b[?", true, "6;c", ""},
        {"\x1b[?64;1", true, ";c", ""},
        {"\x1b]", true, "4;?\a", ""},
        {"\x1b]4;255;rgb:ee", true, "e/\a\x1b", ""},
        {"\x1b[1", false, "", "~;5A"},
        {"\x1bO", false, "", "AP"},
        {"\xc3", false, "", "\xa9"},
        {"", false, "", "\x1b["},
    };
    for (const auto& c : cases) {
        key_decoder d;
        key_decoder_init(&d);
        term_event out[8];
        const auto* p = reinterpret_cast<const uint8_t*>(c.pending);
        EXPECT_EQ(key_feed(&d, p, static_cast<int>(std::strlen(c.pending)), out, 8), 0) << c.pending;
        EXPECT_EQ(key_may_be_reply(&d), c.may_be_reply) << c.pending;
        for (const char* b = c.goes_on; *b; b++) EXPECT_TRUE(key_reply_goes_on(&d, static_cast<uint8_t>(*b))) << c.pending << " + " << *b;
        for (const char* b = c.ends; *b; b++) EXPECT_FALSE(key_reply_goes_on(&d, static_cast<uint8_t>(*b))) << c.pending << " + " << *b;
    }
}

TEST(Keys, UnfinishedSequenceIsPendingThenDropped)
{
    EXPECT_EQ(decode({"\x1b[", "1;"}, false), "");
    EXPECT_EQ(decode({"\x1b[1;"}), "");
    EXPECT_EQ(decode({"\x1bO2"}), "");
}

// The terminal's answers to the palette question and the device attributes
// request: never keys, and reported through the decoder's flags, a colour
// only when it came before the device attributes.
const std::string COLOUR_BEL = "\x1b]4;255;rgb:eeee/eeee/eeee\a";
const std::string COLOUR_ST = "\x1b]4;255;rgb:ee/ee/ee\x1b\\";
const std::string DA1_XTERM = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

struct reply_case { const char* name; std::string in; std::string keys; bool colour, device; };

const reply_case reply_cases[] = {
    {"colour ended by BEL", COLOUR_BEL + "x", "x", true, false},
    {"colour ended by ST", COLOUR_ST + "x", "x", true, false},
    {"device attributes", DA1_XTERM + "x", "x", false, true},
    {"device attributes, short form", "\x1b[?62;cx", "x", false, true},
    {"colour, then device attributes", COLOUR_BEL + DA1_XTERM, "", true, true},
    {"colour after the device attributes", DA1_XTERM + COLOUR_ST, "", false, true},
    {"keys between the answers", "a" + COLOUR_ST + "\x1b[A" + DA1_XTERM + "\r", "a" + ext(72) + "\r", true, true},
    {"colour of a low index", "\x1b]4;1;rgb:cdcd/0000/0000\a", "", true, false},
    {"another OSC answer", "\x1b]11;rgb:0000/0000/0000\ax", "x", false, false},
    {"the question echoed", "\x1b]4;255;?\a\x1b[cx", "x", false, false},
    {"OSC 4 without an index", "\x1b]4;;rgb:00/00/00\ax", "x", false, false},
    {"a long string keeps its start", "\x1b]4;255;rgb:" + std::string(200, 'f') + "\ax", "x", true, false},
    {"a long string ended by ST", "\x1b]4;255;rgb:" + std::string(200, 'f') + "\x1b\\x", "x", true, false},
    {"secondary attributes are no primary ones", "\x1b[>41;379;0cx", "x", false, false},
    {"string cut short by a key sequence", "\x1b]4;255;rgb:ee\x1b[Ax", ext(72) + "x", false, false},
    {"an Esc ending a string may be half its ST", "\x1b]4;2\x1b", "", false, false},
    {"Enter inside a string is no key", "\x1b]0;a\rb\ax", "x", false, false},
    {"non-ASCII inside a string is no key", "\x1b]0;\xC3\xA9\xE9\x9b" "A\x1b\\x", "x", false, false},
    {"9C inside a character is no ST", "\x1b]l\xE2\x80\x9C" "q\xE2\x80\x9D\x1b\\x", "x", false, false},
    {"OSC ended by 8-bit ST", "\x1b]lab\x9cx", "x", false, false},
    {"OSC ended by ST as UTF-8", "\x1b]lab\xC2\x9Cx", "x", false, false},
    {"unfinished string dropped on silence", "\x1b]4;255;rgb:ee", "", false, false},
    {"string cancelled by CAN", "\x1b]4;255;rgb:ee\x18x", "x", false, false},
    {"string cancelled by SUB", "\x1bPq#0\x1ax", "x", false, false},
    {"DCS: a setting reported", "\x1bP1$r0;1m\x1b\\x", "x", false, false},
    {"DCS: the terminal's name", "\x1bP>|XTerm(388)\x1b\\x", "x", false, false},
    {"DCS holds BEL and Enter", "\x1bP\a\r\x1b\\x", "x", false, false},
    {"APC", "\x1b_Gi=1;OK\x1b\\x", "x", false, false},
    {"PM", "\x1b^pm\r\x1b\\x", "x", false, false},
    {"SOS", "\x1bXsos\r\x1b\\x", "x", false, false},
    {"cursor position report", "\x1b[12;40Rx", "x", false, false},
    {"cursor position report, row 1", "\x1b[1;80Rx", "x", false, false},
    {"8-bit OSC colour", "\x9d" "4;255;rgb:ee/ee/ee\x9c" "x", "x", true, false},
    {"8-bit OSC ended by BEL", "\x9d" "0;t\rx\a" "x", "x", false, false},
    {"8-bit DCS", "\x90" "1$r0m\x9c" "x", "x", false, false},
    {"8-bit SOS, PM, APC", "\x98" "a\x9c\x9e" "b\x9c\x9f" "c\x9c" "x", "x", false, false},
    {"8-bit device attributes", "\x9b?64;1cx", "x", false, true},
    {"8-bit cursor position report", "\x9b" "12;40Rx", "x", false, false},
    {"UTF-8 C1 forms", "\xC2\x9D" "4;255;rgb:ee/ee/ee\xC2\x9C\xC2\x9B" "5;5R\xC2\x9B?1cx", "x", true, true},
};

// The cursor's position, CSI row ; col R, is also F3 with a modifier: it is
// an answer only while the caller says one is awaited, and only one answer.
struct cursor_case { const char* name; std::string in; bool asked; std::string keys; int reports, row, col; };

const cursor_case cursor_cases[] = {
    {"an answer while asked", "\x1b[1;20Rx", true, "x", 1, 1, 20},
    {"a terminal that did not repeat", "\x1b[1;2R", true, "", 1, 1, 2},
    {"Shift+F3 when nothing is asked", "\x1b[1;2R", false, ext(86), 0, 0, 0},
    {"Ctrl+F3 when nothing is asked", "\x1b[1;5R", false, ext(96), 0, 0, 0},
    {"one answer to one question", "\x1b[1;20R\x1b[1;2R", true, ext(86), 1, 1, 20},
    {"plain F3 is a key even while asked", "\x1b[Rx", true, ext(61) + "x", 0, 0, 0},
    {"a private form is no answer", "\x1b[?1;20Rx", true, "x", 0, 0, 0},
};

TEST(Keys, CursorReportsOnlyWhileAsked)
{
    for (const cursor_case& c : cursor_cases) {
        key_decoder d;
        key_decoder_init(&d);
        d.cursor_question = c.asked;
        const std::vector<term_event> events = decode_events(&d, {c.in});
        int reports = 0, row = 0, col = 0;
        for (const term_event& e : events)
            if (e.kind == event_kind::cursor_report) reports++, row = e.row, col = e.col;
        EXPECT_EQ(getch_bytes(keys_of(events)), c.keys) << c.name;
        EXPECT_EQ(reports, c.reports) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
        EXPECT_EQ(col, c.col) << c.name;
    }
}

struct replies { std::string keys; bool colour, device; };

replies decode_replies(const std::vector<std::string>& chunks)
{
    key_decoder d;
    key_decoder_init(&d);
    const std::vector<term_event> events = decode_events(&d, chunks);
    // A colour counts as the palette's answer only before the device attributes.
    bool colour = false, device = false;
    for (const term_event& e : events) {
        if (e.kind == event_kind::colour_reply && !device) colour = true;
        if (e.kind == event_kind::device_reply) device = true;
    }
    return {getch_bytes(keys_of(events)), colour, device};
}

void expect_replies(const replies& got, const reply_case& c, const std::string& how)
{
    EXPECT_EQ(got.keys, c.keys) << c.name << how;
    EXPECT_EQ(got.colour, c.colour) << c.name << how;
    EXPECT_EQ(got.device, c.device) << c.name << how;
}

TEST(Keys, RepliesAreNoKeys)
{
    for (const reply_case& c : reply_cases) expect_replies(decode_replies({c.in}), c, "");
}

// A reply cut anywhere and its pieces far apart: a sequence or string under
// way waits longer than any pause a slow or stalling line makes in the middle
// of it. Only a cut right behind a lone ESC is not tried: that Esc is a key
// once its patience has passed.
TEST(Keys, RepliesWithPausesAreNoKeys)
{
    constexpr int64_t PAUSE_NS = 600 * NS_PER_MS;
    for (const reply_case& c : reply_cases) {
        for (size_t cut = 1; cut < c.in.size(); cut++) {
            key_decoder d;
            key_decoder_init(&d);
            term_event out[256];
            std::vector<term_event> events;
            const std::string pieces[2] = {c.in.substr(0, cut), c.in.substr(cut)};
            bool tried = true;
            for (int k = 0; k < 2; k++) {
                const int n = key_feed(&d, reinterpret_cast<const uint8_t*>(pieces[k].data()),
                                       static_cast<int>(pieces[k].size()), out, 256);
                events.insert(events.end(), out, out + n);
                const key_wait w = key_waiting(&d);
                if (k == 0 && w == key_wait::key) tried = false;
                // The pause after the piece: the patience of what waits decides.
                if (w != key_wait::none && query_esc_wait_ns(0, w, key_may_be_reply(&d), 0, -1) <= PAUSE_NS) {
                    const int m = key_timeout(&d, out, 256);
                    events.insert(events.end(), out, out + m);
                }
            }
            if (!tried) continue;
            bool colour = false, device = false;
            for (const term_event& e : events) {
                if (e.kind == event_kind::colour_reply && !device) colour = true;
                if (e.kind == event_kind::device_reply) device = true;
            }
            expect_replies({getch_bytes(keys_of(events)), colour, device}, c, " paused at " + std::to_string(cut));
        }
    }
}

// What waits, and so how long its silence is waited for.
TEST(Keys, WhatWaits)
{
    struct wait_case { const char* in; key_wait want; };
    const wait_case cases[] = {
        {"", key_wait::none}, {"\x1b", key_wait::key}, {"\x1b\x1b", key_wait::key}, {"\xC3", key_wait::key},
        {"\x1b\xC3", key_wait::key}, {"\x1b[", key_wait::sequence}, {"\x1b[1;", key_wait::sequence},
        {"\x1bO", key_wait::sequence}, {"\x1b]", key_wait::sequence}, {"\x1b]4;1", key_wait::sequence},
        {"\x1b]4;1\x1b", key_wait::sequence}, {"\x1bP", key_wait::sequence}, {"\x9b", key_wait::sequence},
        {"\x9d" "0;\xC3", key_wait::sequence}, {"\x1b[A", key_wait::none},
    };
    for (const wait_case& c : cases) {
        key_decoder d;
        key_decoder_init(&d);
        term_event out[8];
        key_feed(&d, reinterpret_cast<const uint8_t*>(c.in), static_cast<int>(std::strlen(c.in)), out, 8);
        EXPECT_EQ(key_waiting(&d), c.want) << c.in;
    }
    EXPECT_GT(query_esc_wait_ns(0, key_wait::sequence, false, 0, -1), query_esc_wait_ns(0, key_wait::key, true, 0, -1));
}

// A cursor position report names its cell.
TEST(Keys, CursorReportNamesItsCell)
{
    key_decoder d;
    key_decoder_init(&d);
    const std::vector<term_event> events = decode_events(&d, {"\x1b[12;40R\x9b" "3;7R"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].kind == event_kind::cursor_report);
    EXPECT_EQ(events[0].row, 12);
    EXPECT_EQ(events[0].col, 40);
    EXPECT_EQ(events[1].row, 3);
    EXPECT_EQ(events[1].col, 7);
}

TEST(Keys, RepliesSplitAtEveryPointAreNoKeys)
{
    for (const reply_case& c : reply_cases) {
        for (size_t cut = 1; cut < c.in.size(); cut++)
            expect_replies(decode_replies({c.in.substr(0, cut), c.in.substr(cut)}), c, " cut at " + std::to_string(cut));
        std::vector<std::string> bytes;
        for (char ch : c.in) bytes.emplace_back(1, ch);
        expect_replies(decode_replies(bytes), c, " byte by byte");
    }
}

// No terminal byte ever gives a 0 without a scan code, which getch would
// give as the key 0, 0: every extended key has its code, and no other key one.
TEST(Keys, EveryZeroHasItsScanCode)
{
    for (int b = 0; b < 256; b++)
        for (const std::string& in : {std::string{static_cast<char>(b)}, std::string{'\x1b', static_cast<char>(b)}}) {
            key_decoder d;
            key_decoder_init(&d);
            for (const bios_key& k : decode_keys(&d, {in})) {
                if (k.ch == KEY_EXTENDED) EXPECT_NE(k.scan, 0) << "byte " << b;
                else EXPECT_EQ(k.scan, 0) << "byte " << b;
            }
        }
}

// Each press keeps its cell, as the terminal counts it, and its button.
TEST(Keys, MousePressesKeepTheirCells)
{
    struct press_case { const char* name; std::string in; std::vector<mouse_press> presses; };
    const press_case presses[] = {
        {"SGR left", "\x1b[<0;12;5M", {{12, 5, MOUSE_LEFT}}},
        {"SGR middle with Alt", "\x1b[<9;80;25M", {{80, 25, MOUSE_MIDDLE}}},
        {"SGR right", "\x1b[<2;1;1M", {{1, 1, MOUSE_RIGHT}}},
        {"SGR far cell", "\x1b[<0;300;200M", {{300, 200, MOUSE_LEFT}}},
        {"SGR cell past any terminal", "\x1b[<0;123456789;5M", {{0, 0, MOUSE_LEFT}}},
        {"SGR release and press", "\x1b[<0;3;3m\x1b[<0;4;4M", {{4, 4, MOUSE_LEFT}}},
        {"X10 left", "\x1b[M +%", {{11, 5, MOUSE_LEFT}}},
        {"X10 right far", "\x1b[M\x22\xff\x80", {{223, 96, MOUSE_RIGHT}}},
        {"X10 cell 0", "\x1b[M \x1f!", {{0, 0, MOUSE_LEFT}}},
        {"two presses", "\x1b[<0;1;2M\x1b[M!#$", {{1, 2, MOUSE_LEFT}, {3, 4, MOUSE_MIDDLE}}},
    };
    for (const press_case& c : presses) {
        SCOPED_TRACE(c.name);
        key_decoder d;
        key_decoder_init(&d);
        const key_list keys = decode_keys(&d, {c.in}, false);
        ASSERT_EQ(keys.size(), c.presses.size());
        for (size_t i = 0; i < c.presses.size(); i++) {
            EXPECT_EQ(keys[i].ch, KEY_EXTENDED);
            EXPECT_EQ(keys[i].scan, SCAN_MOUSE);
            EXPECT_EQ(keys[i].mouse.x, c.presses[i].x) << i;
            EXPECT_EQ(keys[i].mouse.y, c.presses[i].y) << i;
            EXPECT_EQ(keys[i].mouse.button, c.presses[i].button) << i;
        }
    }
    // More presses than there is room for: the keys kept have their cells.
    std::string many;
    for (int i = 0; i < 70; i++) many += "\x1b[M !!";
    term_event out[64];
    key_decoder d;
    key_decoder_init(&d);
    EXPECT_EQ(key_feed(&d, reinterpret_cast<const uint8_t*>(many.data()), static_cast<int>(many.size()), out, 64), 64);
    for (const term_event& e : out) {
        EXPECT_TRUE(e.kind == event_kind::mouse);
        EXPECT_EQ(e.key.scan, SCAN_MOUSE);
        EXPECT_EQ(e.key.mouse.x, 1);
        EXPECT_EQ(e.key.mouse.y, 1);
    }
}

TEST(Keys, RunawaySequenceIsDropped)
{
    std::string junk = "\x1b[" + std::string(200, '1') + "~a";
    EXPECT_EQ(decode({junk}), "a");
}

// Keys beyond the room given are dropped; the decoder reads on.
TEST(Keys, KeysBeyondTheRoomAreDropped)
{
    key_decoder d;
    key_decoder_init(&d);
    term_event out[2] = {};
    const std::string in = "a\x1b[Ab\x1b[<0;1;1M";
    EXPECT_EQ(key_feed(&d, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()), out, 1), 1);
    EXPECT_EQ(out[0].key.ch, 'a');
    EXPECT_EQ(out[1].key.ch, 0) << "nothing written past the room";
    EXPECT_EQ(getch_bytes(decode_keys(&d, {"c"})), "c");
}

// The queue is the BIOS keyboard buffer: fifteen keys, an extended one
// taking one place for its two bytes; keys beyond are dropped, not queued.
TEST(KeyQueue, HoldsFifteenKeysFirstInFirstOut)
{
    key_queue_clear();
    for (int i = 0; i < 20; i++) EXPECT_EQ(key_queue_push({static_cast<uint8_t>('a' + i)}), i < KEY_BUFFER_KEYS) << i;
    EXPECT_EQ(key_queue_len(), KEY_BUFFER_KEYS);
    for (int i = 0; i < KEY_BUFFER_KEYS; i++) EXPECT_EQ(key_queue_pop(), 'a' + i);
    EXPECT_EQ(key_queue_len(), 0);

    for (int i = 0; i < 20; i++) EXPECT_EQ(key_queue_push({KEY_EXTENDED, 80}), i < KEY_BUFFER_KEYS) << i;
    EXPECT_EQ(key_queue_len(), 2 * KEY_BUFFER_KEYS);
    EXPECT_EQ(key_queue_pop(), 0);
    // The key left the buffer with its 0: there is room for one more, and
    // its scan code still comes next.
    EXPECT_TRUE(key_queue_push({'z'}));
    EXPECT_FALSE(key_queue_push({'y'}));
    EXPECT_EQ(key_queue_pop(), 80);
    for (int i = 1; i < KEY_BUFFER_KEYS; i++) {
        EXPECT_EQ(key_queue_pop(), 0);
        EXPECT_EQ(key_queue_pop(), 80);
    }
    EXPECT_EQ(key_queue_pop(), 'z');
    EXPECT_EQ(key_queue_len(), 0);
    key_queue_clear();
}

// A press in the buffer keeps its cell until getch gives its key: then
// mouse_last holds it, whatever was pushed behind it.
TEST(KeyQueue, MousePressesKeepTheirCellsInTheBuffer)
{
    key_queue_clear();
    EXPECT_TRUE(key_queue_push({KEY_EXTENDED, SCAN_MOUSE, {12, 10, MOUSE_LEFT}}));
    EXPECT_TRUE(key_queue_push({'a'}));
    EXPECT_TRUE(key_queue_push({KEY_EXTENDED, SCAN_MOUSE, {40, 11, MOUSE_RIGHT}}));
    EXPECT_TRUE(key_queue_push({KEY_EXTENDED, SCAN_MOUSE}));
    EXPECT_EQ(key_queue_len(), 7);
    EXPECT_EQ(key_queue_pop(), 0);
    EXPECT_EQ(key_queue_pop(), SCAN_MOUSE);
    EXPECT_EQ(mouse_last.x, 12);
    EXPECT_EQ(mouse_last.y, 10);
    EXPECT_EQ(key_queue_pop(), 'a');
    EXPECT_EQ(mouse_last.x, 12);
    EXPECT_EQ(key_queue_pop(), 0);
    EXPECT_EQ(key_queue_pop(), SCAN_MOUSE);
    EXPECT_EQ(mouse_last.x, 40);
    EXPECT_EQ(mouse_last.y, 11);
    EXPECT_EQ(mouse_last.button, MOUSE_RIGHT);
    EXPECT_EQ(key_queue_pop(), 0);
    EXPECT_EQ(key_queue_pop(), SCAN_MOUSE);
    EXPECT_EQ(mouse_last.x, 0) << "a bare SCAN_MOUSE key names no cell";
    EXPECT_EQ(mouse_last.y, 0);
    for (int i = 0; i < KEY_BUFFER_KEYS; i++) EXPECT_TRUE(key_queue_push({'z'}));
    EXPECT_FALSE(key_queue_push({KEY_EXTENDED, SCAN_MOUSE, {1, 1, MOUSE_LEFT}}));
    key_queue_clear();
}

// --- how long an Esc waits for the rest of a sequence ----------------------

// A fast line (a pseudo-terminal at its usual speed, the Linux console)
// waits for nothing more than a key's own silence; a serial line, or a pty
// set as slow as one, waits several character times and a line's jitter.
TEST(EscWait, SlowLinesWaitForTheRestOfASequence)
{
    struct line_case { const char* name; int baud; bool pty, console; int least_ms, most_ms; };
    const line_case lines[] = {
        {"pty at 38400", 38400, true, false, 0, 0},
        {"pty of no known speed", 0, true, false, 0, 0},
        {"pty at 115200", 115200, true, false, 0, 0},
        {"the Linux console", 38400, false, true, 0, 0},
        {"the Linux console at 9600", 9600, false, true, 0, 0},
        {"pty at 19200", 19200, true, false, 100, 1000},
        {"pty at 9600", 9600, true, false, 100, 1000},
        {"serial line at 115200", 115200, false, false, 100, 1000},
        {"serial line at 9600", 9600, false, false, 100, 1000},
        {"serial line of no known speed", 0, false, false, 100, 1000},
        {"serial line at 300", 300, false, false, 8 * 10 * 1000 / 300, 2000},
    };
    for (const line_case& c : lines) {
        const int ms = line_wait_ms(c.baud, c.pty, c.console);
        EXPECT_GE(ms, c.least_ms) << c.name;
        EXPECT_LE(ms, c.most_ms) << c.name;
    }
    EXPECT_GT(line_wait_ms(300, false, false), line_wait_ms(9600, false, false)) << "a slower line waits longer";
}

// ESCDELAY, in milliseconds, sets the wait on any line; while the palette's
// answers may still come, the wait is never shorter than their gap.
TEST(EscWait, EscdelaySetsTheWaitAnywhere)
{
    struct env_case { const char* value; int ms; };
    const env_case values[] = {
        {nullptr, -1}, {"", -1}, {"0", 0}, {"100", 100}, {"1000", 1000}, {"60000", 60000},
        {"60001", -1}, {"-5", -1}, {"10ms", -1}, {" 10", -1}, {"99999999999999999999", -1},
    };
    for (const env_case& c : values) {
        if (c.value) setenv("ESCDELAY", c.value, 1);
        else unsetenv("ESCDELAY");
        EXPECT_EQ(caps_esc_delay_ms(), c.ms) << (c.value ? c.value : "unset");
    }
    unsetenv("ESCDELAY");
    query_plan(false, false);
    const int64_t now = 1000 * NS_PER_S;
    EXPECT_EQ(query_esc_wait_ns(now, key_wait::key, false, 0, -1), KEY_ESC_WAIT_MS * NS_PER_MS) << "a fast line";
    EXPECT_EQ(query_esc_wait_ns(now, key_wait::key, false, 210, -1), 210 * NS_PER_MS) << "a slow line";
    EXPECT_EQ(query_esc_wait_ns(now, key_wait::key, false, 0, 500), 500 * NS_PER_MS) << "ESCDELAY on a fast line";
    EXPECT_EQ(query_esc_wait_ns(now, key_wait::key, false, 210, 10), 10 * NS_PER_MS) << "ESCDELAY on a slow line";
    EXPECT_EQ(query_esc_wait_ns(now, key_wait::key, false, 210, 0), 0) << "ESCDELAY=0";
}

// --- the terminal as the keyboard ---------------------------------------

// In a child process of its own: a new session whose controlling terminal is
// a fresh pseudo-terminal, taken over by the program as its keyboard. Returns
// the master side, through which the test types; -1 if that failed.
// An 80x25 terminal. term: TERM; speed: the output speed the pseudo-terminal is set to, as a
// relay to a serial line sets it (0: as it comes, 38400).
int own_terminal_as(const char* term, speed_t speed)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || setsid() < 0) return -1;
    const int slave = open(ptsname(master), O_RDWR);  // the first terminal a session leader opens is its own
    if (slave < 0) return -1;
    const winsize size = {25, 80, 0, 0};
    termios t = {};
    if (ioctl(slave, TIOCSWINSZ, &size) != 0) return -1;
    if (speed != 0 && (tcgetattr(slave, &t) != 0 || cfsetospeed(&t, speed) != 0 || tcsetattr(slave, TCSANOW, &t) != 0))
        return -1;
    setenv("TERM", term, 1);
    test_clock_stop();
    headless = false;
    host_takeover();
    key_queue_clear();
    return master;
}

int own_terminal()
{
    return own_terminal_as("xterm", 0);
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
            if (!wait_unread([](int n) { return n == 0; }, [] { host_wait(now_ns() + 10000000, false); })) std::_Exit(5);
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
                host_wait(now_ns() + 100000000, true);
                if (key_queue_len() > 2 * KEY_BUFFER_KEYS) std::_Exit(4);
                while (key_queue_len() > 0) got += static_cast<char>(key_queue_pop());
            }
            if (got != repeat("abcd" + ext(72), 20)) std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// What the program sent to its terminal within wait_ms, read from the master side.
std::string terminal_output(int master, int wait_ms)
{
    std::string out;
    char buf[4096];
    pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, wait_ms) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        wait_ms = 20;
    }
    return out;
}

// TERM=xterm promises 16 colours: the palette question follows the first
// frame, and the answers, read while a sound plays and while the program
// waits for keys, put nothing into the keyboard buffer; the colour among
// them repaints the screen from the 256-colour palette. Returns 0 when all
// of that holds.
int answer_the_palette_question()
{
    const int master = own_terminal();
    if (master < 0) return 2;
    video[12][0] = cell{'A', 0x1E};  // a row that a terminal of any height shows
    video_generation++;
    present();
    const std::string first = terminal_output(master, 1000);
    const size_t asked = first.find("\x1b]4;255;?\a\x1b[c");
    if (asked == std::string::npos || first.find('A') > asked) return 3;
    if (first.find("38;5;") != std::string::npos) return 4;
    if (!type_bytes(master, COLOUR_BEL.substr(0, 12))) return 5;
    host_wait(now_ns() + 50000000, false);
    if (!type_bytes(master, COLOUR_BEL.substr(12) + DA1_XTERM)) return 6;
    std::string repaint;
    const int64_t give_up = now_ns() + 5000000000;
    while (repaint.find("48;5;19") == std::string::npos && now_ns() < give_up) {
        host_wait(now_ns() + 20000000, true);
        if (key_queue_len() != 0) return 7;
        repaint += terminal_output(master, 0);
    }
    // The cell's yellow on blue as the cube's indexes.
    if (repaint.find("38;5;227") == std::string::npos || repaint.find("48;5;19") == std::string::npos) return 8;
    return 0;
}

// A picture with runs: a row of 40 glyphs, and row 1, where the REP probe draws.
void draw_runs(uint8_t ch)
{
    for (int c = 0; c < 40; c++) video[0][c] = video[12][c] = cell{ch, 0x1E};
    video_generation++;
}

// The answers are read as they come until the device attributes, the fence.
bool read_until_answered()
{
    const int64_t give_up = now_ns() + 5000000000;
    while (query.state == query_state::outstanding && now_ns() < give_up) host_wait(now_ns() + 20000000, true);
    return query.state == query_state::done;
}

// TERM=xterm-256color: the REP probe follows the first frame (no palette
// question), and its cells are drawn again right after it. A terminal that
// answers with the column the repeat leads to gets REP in the pictures after;
// one that answers another column, or only the device attributes, never
// does; no answer is a key. Returns 0 when all of that holds.
int answer_the_repeat_question(const std::string& answer, bool repeats)
{
    const int master = own_terminal_as("xterm-256color", 0);
    if (master < 0) return 2;
    draw_runs('A');
    present();
    const std::string first = terminal_output(master, 1000);
    const size_t asked = first.find("\x1b[6n");
    if (asked == std::string::npos || first.find('A') > asked || first.find("\x1b]4;") != std::string::npos) return 3;
    if (repeats_in(first.substr(0, first.find("\x1b[H\x1b[0m"))) != 0) return 4;
    // The probe's cells show the picture again.
    vt_screen t(80, 25, caps.utf8);
    t.feed(first);
    for (int x = 1; x <= 40; x++)
        if (t.at(x, 1).cp != 'A') return 5;
    if (!type_bytes(master, answer + DA1_XTERM)) return 6;
    if (!read_until_answered()) return 7;
    if (key_queue_len() != 0) return 8;
    if (caps.rep != repeats) return 9;
    draw_runs('=');
    present();
    const std::string next = terminal_output(master, 1000);
    if ((repeats_in(next) > 0) != repeats || next.find("=") == std::string::npos) return 10;
    return 0;
}

struct repeat_case { const char* name; std::string answer; bool repeats; };

const repeat_case repeat_cases[] = {
    {"the column of a terminal that repeated", "\x1b[1;20R", true},
    {"the column of one that did not", "\x1b[1;2R", false},
    {"another row", "\x1b[2;20R", false},
    {"no cursor answer at all", "", false},
};

TEST(KeyboardBuffer, TheRepeatQuestionDecidesRepAndItsAnswersAreNoKeys)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const repeat_case& c : repeat_cases)
        EXPECT_EXIT(std::_Exit(answer_the_repeat_question(c.answer, c.repeats)), ::testing::ExitedWithCode(0), "")
            << c.name;
}

// On a slow line (a pseudo-terminal set to 9600 baud stands for one) the
// questions go before the first frame, which waits for their answers and
// already repeats; a terminal that does not answer gets its frame all the
// same, without REP. The answers here are typed before the question: the
// program cannot tell. Returns 0 when that holds.
int ask_on_a_slow_line(bool answer)
{
    const int master = own_terminal_as("xterm-256color", B9600);
    if (master < 0) return 2;
    if (answer && !type_bytes(master, "\x1b[1;20R" + DA1_XTERM)) return 3;
    draw_runs('A');
    present();
    const std::string first = terminal_output(master, 1000);
    const size_t asked = first.find("\x1b[6n"), frame = first.find('A');
    if (asked == std::string::npos || frame == std::string::npos || frame < asked) return 4;
    if ((repeats_in(first.substr(first.find("\x1b[c"))) > 0) != answer) return 5;
    if (answer && (query.state != query_state::done || !caps.rep)) return 6;
    if (key_queue_len() != 0) return 7;
    vt_screen t(80, 25, caps.utf8);
    t.feed(first);
    for (int x = 1; x <= 40; x++)
        if (t.at(x, 1).cp != 'A' || t.at(x, 13).cp != 'A') return 8;
    return 0;
}

TEST(KeyboardBuffer, ASlowLineIsAskedBeforeTheFirstFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(ask_on_a_slow_line(true)), ::testing::ExitedWithCode(0), "") << "answered";
    EXPECT_EXIT(std::_Exit(ask_on_a_slow_line(false)), ::testing::ExitedWithCode(0), "") << "no answer";
}

TEST(KeyboardBuffer, AnswersToThePaletteQuestionAreNoKeys)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(answer_the_palette_question()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
