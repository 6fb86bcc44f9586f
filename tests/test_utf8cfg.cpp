// UTF-8 configuration files: the test that tells UTF-8 from code page 437,
// the conversion, and both through the configuration reader, including a
// character split between two of the reader's 64 KB buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/escape.h"
#include "platform/pc/utf8cfg.h"
#include "testutil.h"

namespace {

using namespace std::string_literals;

using pc::DOS_BUF_SIZE;

bool valid(const std::string& bytes)
{
    pc::utf8_scan s;
    utf8_scan_bytes(&s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return pc::utf8_all_valid(&s);
}

std::string convert(const std::string& bytes)
{
    pc::utf8_decoder d;
    std::string out(bytes.size(), '\0');
    const size_t n = utf8_to_cp437(&d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

struct scan_case {
    const char* what;
    std::string bytes;
    bool utf8;
};

const std::vector<scan_case> scan_cases = {
    {"two-byte letter", "Caf\xC3\xA9\n", true},
    {"three-byte frame", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n", true},
    {"four-byte character", "\xF0\x9F\x98\x80", true},
    {"highest code point", "\xF4\x8F\xBF\xBF", true},
    {"pure ASCII is not taken as UTF-8", "[MENUS]\nMENUITEM=a b\n", false},
    {"empty file", "", false},
    {"CP437 accent", "Caf\x82\n", false},
    {"CP437 frame: lead byte without continuation", "\xC9\xCD\xBB\n", false},
    {"stray continuation byte", "ok \xC3\xA9 \xA9\n", false},
    {"overlong slash, two bytes", "\xC3\xA9 \xC0\xAF", false},
    {"overlong slash, three bytes", "\xC3\xA9 \xE0\x80\xAF", false},
    {"overlong four-byte form", "\xF0\x8F\xBF\xBF", false},
    {"surrogate", "\xC3\xA9 \xED\xA0\x80", false},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lead byte F5", "\xC3\xA9 \xF5\x80\x80\x80", false},
    {"sequence cut off by ASCII", "\xE2\x95x\n", false},
    {"sequence cut off by the end of the file", "\xC3\xA9 \xE2\x95", false},
    {"FF byte", "\xC3\xA9\xFF", false},
};

TEST(Utf8Scan, DecidesWholeFiles)
{
    for (const scan_case& c : scan_cases) EXPECT_EQ(valid(c.bytes), c.utf8) << c.what;
}

// The state crosses buffer boundaries: every split into two buffers, and one
// byte at a time, decides as the whole does.
TEST(Utf8Scan, SplitBuffersDecideAsTheWhole)
{
    for (const scan_case& c : scan_cases) {
        const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        for (size_t cut = 0; cut <= c.bytes.size(); cut++) {
            pc::utf8_scan s;
            utf8_scan_bytes(&s, p, cut);
            utf8_scan_bytes(&s, p + cut, c.bytes.size() - cut);
            EXPECT_EQ(pc::utf8_all_valid(&s), c.utf8) << c.what << ", cut at " << cut;
        }
        pc::utf8_scan s;
        for (size_t i = 0; i < c.bytes.size(); i++) utf8_scan_bytes(&s, p + i, 1);
        EXPECT_EQ(pc::utf8_all_valid(&s), c.utf8) << c.what << ", byte by byte";
    }
}

struct char_case {
    const char* what;
    std::string utf8;
    std::string cp437;
};

const std::vector<char_case> char_cases = {
    {"accents", "Caf\xC3\xA9 Gr\xC3\xB6\xC3\x9F" "e", "Caf\x82 Gr\x94\xE1" "e"},
    {"double frame", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x95\x91\xE2\x95\x9A\xE2\x95\x9D",
     "\xC9\xCD\xBB\xBA\xC8\xBC"},
    {"single frame", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82\xE2\x94\x94\xE2\x94\x98",
     "\xDA\xC4\xBF\xB3\xC0\xD9"},
    {"shades and block", "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88", "\xB0\xB1\xB2\xDB"},
    {"Greek and maths", "\xCE\xB1\xCF\x80\xE2\x88\x9E\xC2\xB1\xC2\xB0", "\xE0\xE3\xEC\xF1\xF8"},
    {"no-break space", "a\xC2\xA0" "b", "a\xFF" "b"},
    {"euro sign is missing", "5 \xE2\x82\xAC", "5 ?"},
    {"check mark is missing", "\xE2\x9C\x93 ok", "? ok"},
    {"emoji is missing", "\xF0\x9F\x98\x80!", "?!"},
    // Glyphs of the control range would turn into Ctrl-Z, CR, LF or bell.
    {"right arrow is not Ctrl-Z", "a\xE2\x86\x92" "b", "a?b"},
    {"note is not CR, inverse circle not LF", "\xE2\x99\xAA\xE2\x97\x99", "??"},
    {"smiley and bullet are not controls", "\xE2\x98\xBA\xE2\x80\xA2", "??"},
    {"house glyph of 7Fh", "\xE2\x8C\x82", "\x7F"},
    {"ASCII controls stay", "a\tb\r\n\x1A", "a\tb\r\n\x1A"},
    {"byte order mark at the start is dropped", "\xEF\xBB\xBF[TITLE]", "[TITLE]"},
    {"byte order mark inside is missing", "a\xEF\xBB\xBF", "a?"},
    {"bytes that start no sequence, one each", "a\xA9" "b\xC0\xAF" "c\xFF", "a?b??c?"},
    {"overlong or surrogate sequence, one for all", "d\xE0\x80\xAF" "e\xED\xA0\x80", "d?e?"},
    {"sequence cut short is dropped", "a\xE2\x95" "b\xC3", "ab"},
};

TEST(Utf8Convert, CharactersBecomeTheirCp437Bytes)
{
    for (const char_case& c : char_cases) EXPECT_EQ(convert(c.utf8), c.cp437) << c.what;
}

TEST(Utf8Convert, SplitBuffersConvertAsTheWholeInPlace)
{
    for (const char_case& c : char_cases) {
        for (size_t cut = 0; cut <= c.utf8.size(); cut++) {
            std::string buf = c.utf8;
            auto* p = reinterpret_cast<uint8_t*>(buf.data());
            pc::utf8_decoder d;
            const size_t first = utf8_to_cp437(&d, p, cut, p);
            std::string out(buf, 0, first);
            const size_t second = utf8_to_cp437(&d, p + cut, buf.size() - cut, p + cut);
            out.append(buf, cut, second);
            EXPECT_EQ(out, c.cp437) << c.what << ", cut at " << cut;
        }
    }
}

// Text for messages: what a terminal would obey is escaped, in names and in a
// file's text alike; for a UTF-8 terminal a name keeps its well-formed UTF-8
// and a file's text shows its code page 437 glyphs; for any other terminal
// every byte from 80h up is escaped, since the bytes of a glyph's UTF-8 would
// be C1 codes there.
TEST(ShownText, ControlsEscapedEverywhere)
{
    struct shown_case { const char* what; std::string in; bool cp437, utf8; std::string out; };
    const shown_case cases[] = {
        {"plain", "menu.CFG", false, true, "menu.CFG"},
        {"window title and clear", "d\x1B]0;T\x07\x1B[2J", false, true, "d\\x1B]0;T\\x07\\x1B[2J"},
        {"DEL", "a\x7F", false, true, "a\\x7F"},
        {"quote and backslash", "a\"b\\c", false, true, "a\\\"b\\\\c"},
        {"UTF-8 kept", "Caf\xC3\xA9 \xE2\x95\x94", false, true, "Caf\xC3\xA9 \xE2\x95\x94"},
        {"C1 control introducer", "\xC2\x9B" "2J", false, true, "\\xC2\\x9B" "2J"},
        {"broken UTF-8", "\xFF\xC3(\xE2\x95", false, true, "\\xFF\\xC3(\\xE2\\x95"},
        {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", false, true, "\\xC0\\xAF\\xED\\xA0\\x80"},
        {"code page 437 glyphs", "\xC9\xCD\xBB\x82", true, true, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC3\xA9"},
        {"code page 437 controls", "a\x1B[2J\x07", true, true, "a\\x1B[2J\\x07"},
        {"8-bit: plain", "menu.CFG", false, false, "menu.CFG"},
        {"8-bit: UTF-8 name escaped", "Caf\xC3\xA9 \xE2\x95\x9B" "2J", false, false, "Caf\\xC3\\xA9 \\xE2\\x95\\x9B" "2J"},
        {"8-bit: code page 437 escaped", "\xBE" "2J\xBE" "31m", true, false, "\\xBE" "2J\\xBE" "31m"},
        {"8-bit: C1 bytes of a file", "\x9B" "2J\x9D", true, false, "\\x9B" "2J\\x9D"},
        {"8-bit: controls", "a\x1B[2J\x07\"", true, false, "a\\x1B[2J\\x07\\\""},
    };
    for (const shown_case& c : cases)
        EXPECT_EQ(pc::shown_text(c.in.c_str(), c.in.size(), c.cp437, c.utf8), c.out) << c.what;
    // The limit counts bytes, and a sequence it cuts is escaped, not cut.
    EXPECT_EQ(pc::shown_text("ab\xC3\xA9", 3, false, true), "ab\\xC3");
}

// The locale's character set as the environment names it, the first set of
// LC_ALL, LC_CTYPE and LANG deciding.
TEST(ShownText, LocaleCharacterSet)
{
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; i++) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    struct locale_case { const char* all; const char* ctype; const char* lang; bool utf8; };
    const locale_case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "de_DE.utf8", true},
        {nullptr, "C", "C.UTF-8", false},
        {"C", nullptr, "C.UTF-8", false},
        {"", "en_US.UTF-8", "C", true},
        {nullptr, nullptr, "en_US.ISO-8859-1", false},
    };
    for (const locale_case& c : cases) {
        const char* values[] = {c.all, c.ctype, c.lang};
        for (int i = 0; i < 3; i++) {
            if (values[i]) setenv(names[i], values[i], 1);
            else unsetenv(names[i]);
        }
        EXPECT_EQ(pc::locale_utf8(), c.utf8) << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                            << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; i++) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}

// The configuration reader over files in a scratch directory.
class Utf8Cfg : public ::testing::Test {
protected:
    scratch_dir dir;

    void SetUp() override
    {
        reset_cfg_globals();
        scratch_make(&dir, "menu-utf8cfg-", false);
    }
    void TearDown() override
    {
        reset_cfg_globals();
        scratch_remove(&dir);
    }
    void load(const std::string& bytes)
    {
        reset_cfg_globals();
        const std::string path = dir.path + "/T.CFG";
        ASSERT_TRUE(write_file(path, bytes));
        readcfg(path.c_str());
    }
    static std::vector<std::string> items()
    {
        std::vector<std::string> v;
        for (int i = 0; i < menunum; i++) {
            v.emplace_back(menuitem[i]);
            v.emplace_back(menucomment[i]);
        }
        return v;
    }
};

TEST_F(Utf8Cfg, AccentsAndFramesReadAsCp437)
{
    load("[TITLE]\n"
         "Caf\xC3\xA9 Gr\xC3\xB6\xC3\x9F" "e\n"
         "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\n"
         "[MENUS]\n"
         "MENUITEM=Caf\xC3\xA9 \"Gr\xC3\xB6\xC3\x9F" "e\"\n"
         "MENUITEM=\xE2\x95\x90\xE2\x95\x90 \xE2\x96\x88\n");
    EXPECT_STREQ(title0, "Caf\x82 Gr\x94\xE1" "e");
    EXPECT_EQ(std::strlen(title0), 10u);
    EXPECT_STREQ(title1, "\xC9\xCD\xBB \xB0\xB1\xB2");
    EXPECT_EQ(std::strlen(title1), 7u);
    EXPECT_EQ(items(), (std::vector<std::string>{"Caf\x82", "Gr\x94\xE1" "e", "\xCD\xCD", "\xDB"}));
}

// The title limit counts characters, not the bytes of their UTF-8 form.
TEST_F(Utf8Cfg, TitleOf79FramesFitsItsBuffer)
{
    std::string frame79;
    for (int i = 0; i < 79; i++) frame79 += "\xE2\x95\x90";
    load("[TITLE]\n" + frame79 + "\nSecond\n");
    EXPECT_EQ(std::string(title0), std::string(79, '\xCD'));
    EXPECT_STREQ(title1, "Second");
}

TEST_F(Utf8Cfg, Cp437FileReadByteForByte)
{
    std::string high0, high1;
    for (int b = 0x80; b < 0x80 + 78; b++) high0 += static_cast<char>(b);
    for (int b = 0x80 + 78; b <= 0xFF; b++) high1 += static_cast<char>(b);
    load("[TITLE]\n" + high0 + "\n" + high1 + "\n[MENUS]\nMENUITEM=Caf\x82 \xC9\xCD\xBB\n");
    EXPECT_EQ(std::string(title0), high0);
    EXPECT_EQ(std::string(title1), high1);
    EXPECT_EQ(items(), (std::vector<std::string>{"Caf\x82", "\xC9\xCD\xBB"}));
}

// One byte that is not UTF-8 makes the whole file code page 437, even far
// from the UTF-8 text.
TEST_F(Utf8Cfg, MixedFileIsTakenAsCp437)
{
    load("[TITLE]\nCaf\xC3\xA9\nGr\xC3\xB6\xC3\x9F" "e\n[MENUS]\nMENUITEM=a b\n# \x82\n");
    EXPECT_STREQ(title0, "Caf\xC3\xA9");
    EXPECT_STREQ(title1, "Gr\xC3\xB6\xC3\x9F" "e");
    EXPECT_EQ(items(), (std::vector<std::string>{"a", "b"}));
}

// A character the code page lacks is a "?", and the arrow, whose glyph sits
// on the Ctrl-Z byte, ends nothing.
TEST_F(Utf8Cfg, MissingCharactersBecomeQuestionMarks)
{
    load("[TITLE]\nPrice 5 \xE2\x82\xAC\nA \xE2\x86\x92 B\n[MENUS]\nMENUITEM=\xE2\x9C\x93 \xE2\x99\xAA\n"
         "MENUITEM=last one\n");
    EXPECT_STREQ(title0, "Price 5 ?");
    EXPECT_STREQ(title1, "A ? B");
    EXPECT_EQ(items(), (std::vector<std::string>{"?", "?", "last", "one"}));
}

TEST_F(Utf8Cfg, AsciiFileUnchanged)
{
    load("// Start menu\r\n[TITLE]\r\nMain menu\r\nChoose\r\n[MENUS]\r\nMENUDEFAULT=2 15\r\n"
         "MENUITEM=Shell Command_prompt\r\nMENUITEM=\"Editor\" \"Edit_texts\"\r\n\x1AMENUITEM=x y\n");
    EXPECT_STREQ(title0, "Main menu");
    EXPECT_STREQ(title1, "Choose");
    EXPECT_EQ(menudefault, 1);
    EXPECT_EQ(defaulttime, 15);
    EXPECT_EQ(items(), (std::vector<std::string>{"Shell", "Command_prompt", "Editor", "Edit_texts"}));
}

// The text rules apply to the converted bytes: CR LF line ends and Ctrl-Z
// work in a UTF-8 file, and a byte order mark does not hide the first line.
TEST_F(Utf8Cfg, TextRulesAfterConversion)
{
    load("\xEF\xBB\xBF[TITLE]\r\n\xC3\xA9t\xC3\xA9\r\nfin\r\n[MENUS]\r\nMENUITEM=\xC3\xA0 b\r\n"
         "\x1AMENUITEM=x y\n");
    EXPECT_STREQ(title0, "\x82t\x82");
    EXPECT_STREQ(title1, "fin");
    EXPECT_EQ(items(), (std::vector<std::string>{"\x85", "b"}));
}

// Behind Ctrl-Z nothing is the file's text, so nothing there decides how the
// text is read: a stray byte there leaves a UTF-8 file UTF-8, and a UTF-8
// sequence there does not make a code page 437 file UTF-8.
TEST_F(Utf8Cfg, BytesBehindCtrlZDecideNothing)
{
    load("[MENUS]\nMENUITEM=Caf\xC3\xA9 x\n\x1A\xFF");
    EXPECT_EQ(items(), (std::vector<std::string>{"Caf\x82", "x"}));
    load("[MENUS]\nMENUITEM=Caf\xC3\xA9 x\n\x1A");
    EXPECT_EQ(items(), (std::vector<std::string>{"Caf\x82", "x"}));
    load("[MENUS]\nMENUITEM=Caf\x82 x\n\x1A\xC3\xA9");
    EXPECT_EQ(items(), (std::vector<std::string>{"Caf\x82", "x"}));
    // A sequence that Ctrl-Z cuts short is broken UTF-8.
    load("[MENUS]\nMENUITEM=Caf\xC3\xA9 x\n\xC3\x1A\xA9");
    EXPECT_EQ(items(), (std::vector<std::string>{"Caf\xC3\xA9", "x"}));
}

// The mark is dropped also from a file that is no valid UTF-8: the rest is
// read as code page 437, byte for byte.
TEST_F(Utf8Cfg, ByteOrderMarkBeforeCp437Text)
{
    load("\xEF\xBB\xBF[MENUS]\nMENUITEM=Caf\x82 \xFF\n");
    EXPECT_EQ(items(), (std::vector<std::string>{"Caf\x82", "\xFF"}));
    load("\xEF\xBB\xBF" "\xEF\xBB\xBF[MENUS]\nMENUITEM=a \xFF\n");
    EXPECT_TRUE(items().empty()) << "only the first mark is dropped";
    load("\xEF\xBB[MENUS]\nMENUITEM=a \xFF\n");
    EXPECT_TRUE(items().empty()) << "a part of a mark is text";
}

// A character whose bytes straddle the end of the reader's first buffer.
TEST_F(Utf8Cfg, CharacterSplitAcrossTheReadBuffer)
{
    struct split_case {
        std::string utf8;
        size_t bytes_before;                   // of its bytes, how many fall in the first buffer
        std::string cp437;
    };
    const std::vector<split_case> cases = {
        {"\xC3\xA9", 1, "\x82"},
        {"\xE2\x95\x90", 1, "\xCD"},
        {"\xE2\x95\x90", 2, "\xCD"},
        {"\xF0\x9F\x98\x80", 1, "?"},
        {"\xF0\x9F\x98\x80", 3, "?"},
    };
    for (const split_case& c : cases) {
        const std::string head = "[TITLE]\nab";
        const size_t filler = DOS_BUF_SIZE - c.bytes_before - head.size();
        // Comment lines of 100 bytes and one shorter, all ASCII.
        std::string file;
        while (file.size() + 100 + 2 <= filler) file += "#" + std::string(98, 'x') + "\n";
        file += "#" + std::string(filler - file.size() - 2, 'y') + "\n";
        ASSERT_EQ(file.size(), filler);
        file += head + c.utf8 + "cd\nsecond \xC3\xA9\n[MENUS]\nMENUITEM=\xE2\x95\x94 z\n";
        ASSERT_EQ(file.compare(DOS_BUF_SIZE - c.bytes_before, c.utf8.size(), c.utf8), 0);
        load(file);
        EXPECT_EQ(std::string(title0), "ab" + c.cp437 + "cd") << c.utf8.size() << "/" << c.bytes_before;
        EXPECT_STREQ(title1, "second \x82");
        EXPECT_EQ(items(), (std::vector<std::string>{"\xC9", "z"}));
    }
}

}  // namespace
