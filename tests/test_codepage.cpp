// The character generator's code pages against two sources nobody here
// wrote: the C library's iconv for the glyph of every byte, and its case
// mappings for the small letters; and the lookups the reader and the keys
// use against the tables.
#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <string>

#include "platform/pc/codepage.h"
#include "platform/pc/cp437.h"
#include "platform/pc/utf8cfg.h"

namespace {

using pc::code_page;
using pc::code_page_tables;

code_page page_at(int i)
{
    return static_cast<code_page>(i);
}

// The character iconv reads byte b as in the page, 0 when it knows none.
uint32_t iconv_char(iconv_t cd, uint8_t b)
{
    char in[1] = {static_cast<char>(b)};
    uint32_t out = 0;
    char* ip = in;
    char* op = reinterpret_cast<char*>(&out);
    size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 0) return 0;
    return out;
}

TEST(CodePage, TablesAreIconvs)
{
    for (int i = 0; i < pc::CODE_PAGES; i++) {
        const pc::code_page_table& t = code_page_tables[i];
        const std::string name = "CP" + std::to_string(t.number);
        SCOPED_TRACE(name);
        iconv_t cd = iconv_open("UTF-32LE", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no " << name;
        for (int b = 0x80; b < 0x100; b++) EXPECT_EQ(t.unicode[b - 0x80], iconv_char(cd, static_cast<uint8_t>(b))) << "byte " << b;
        iconv_close(cd);
    }
    // The glyphs 437 always showed are iconv's too.
    for (int b = 0x80; b < 0x100; b++) EXPECT_EQ(code_page_tables[0].unicode[b - 0x80], pc::cp437_unicode[b]) << b;
}

TEST(CodePage, OrderAndNames)
{
    const int order[] = {437, 850, 858, 852, 857, 775, 866, 1125, 855, 737, 862, 860, 861, 863, 865};
    for (int i = 0; i < pc::CODE_PAGES; i++) EXPECT_EQ(pc::code_page_number(page_at(i)), order[i]);
    struct name_case { const char* name; bool known; int number; };
    const name_case names[] = {
        {"866", true, 866}, {"cp866", true, 866}, {"CP1125", true, 1125}, {"ibm852", true, 852}, {"IBM437", true, 437},
        {"864", false, 0}, {"", false, 0}, {"cp", false, 0}, {"866x", false, 0}, {" 866", false, 0},
        {"utf-8", false, 0}, {"99999999999", false, 0},
    };
    for (const name_case& c : names) {
        code_page p = code_page::cp437;
        EXPECT_EQ(pc::code_page_named(c.name, &p), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(pc::code_page_number(p), c.number) << c.name;
        }
    }
    code_page p = code_page::cp437;
    EXPECT_FALSE(pc::code_page_named(nullptr, &p));
}

// Every character a page holds is found at a byte that shows it; 437 finds
// what its own table holds, the lower half's pictures included.
TEST(CodePage, LookupsAgreeWithTheTables)
{
    for (int i = 1; i < pc::CODE_PAGE_INDEX_SIZE; i++)
        EXPECT_LT(pc::code_page_index[i - 1].code_point, pc::code_page_index[i].code_point) << i;
    for (int i = 0; i < pc::CODE_PAGES; i++)
        for (int b = 0x80; b < 0x100; b++) {
            const uint16_t u = code_page_tables[i].unicode[b - 0x80];
            if (u == 0) continue;
            const int found = pc::code_page_byte(page_at(i), u);
            ASSERT_GE(found, 0x80) << code_page_tables[i].number << " byte " << b;
            EXPECT_EQ(code_page_tables[i].unicode[found - 0x80], u);
            bool letter = false;
            EXPECT_TRUE(pc::code_pages_holding(u, &letter) >> i & 1) << code_page_tables[i].number << " byte " << b;
        }
    for (int b = 1; b < 256; b++) EXPECT_EQ(pc::code_page_byte(code_page::cp437, pc::cp437_unicode[b]), b) << b;
    for (int i = 0; i < pc::CODE_PAGES; i++) {
        EXPECT_EQ(pc::code_page_byte(page_at(i), 0x2192), 0x1A) << "the arrow's picture in every page";
        EXPECT_EQ(pc::utf8_char_to_page(page_at(i), 0x2192), '?') << "but no file holds it: it is Ctrl-Z";
        EXPECT_EQ(pc::code_page_byte(page_at(i), 0x1F600), -1);
    }
    EXPECT_EQ(pc::code_page_byte(code_page::cp866, 0x0438), 0xA8);  // Cyrillic i
    EXPECT_EQ(pc::code_page_byte(code_page::cp437, 0x0438), -1);
    EXPECT_EQ(pc::code_page_byte(code_page::cp858, 0x20AC), 0xD5);  // the euro
    EXPECT_EQ(pc::code_page_byte(code_page::cp850, 0x20AC), -1);
    bool letter = false;
    EXPECT_EQ(pc::code_pages_holding(0x20AC, &letter), 1u << static_cast<int>(code_page::cp858));
    EXPECT_FALSE(letter);
    EXPECT_EQ(pc::code_pages_holding(0x2592, &letter), pc::PAGES_ALL) << "a shade is in every page";
}

// The small letter of each byte is the C library's: a letter folded to its
// capital and back (so that Turkish I with a dot and small dotless i meet
// i), where the page holds it. 437 keeps its accented letters without case.
TEST(CodePage, SmallLettersAreTheCLibrarys)
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int i = 1; i < pc::CODE_PAGES; i++) {
        const pc::code_page_table& t = code_page_tables[i];
        SCOPED_TRACE(t.number);
        pc::chargen_load(page_at(i));
        for (int b = 0x80; b < 0x100; b++) {
            const uint16_t u = t.unicode[b - 0x80];
            if (u == 0) continue;
            const auto fold = static_cast<uint32_t>(towlower_l(towupper_l(static_cast<wint_t>(u), loc), loc));
            int want = b;
            if (fold < 0x80) want = static_cast<int>(fold);
            else
                for (int c = 0x80; c < 0x100; c++)
                    if (t.unicode[c - 0x80] == fold) {
                        want = c;
                        break;
                    }
            EXPECT_EQ(pc::chargen_small(static_cast<uint8_t>(b)), want) << "byte " << b << " U+" << std::hex << u;
            if (pc::chargen_letter(static_cast<uint8_t>(b))) {
                EXPECT_TRUE(iswalpha_l(static_cast<wint_t>(u), loc)) << "byte " << b;
            }
            if (want != b) {
                EXPECT_TRUE(pc::chargen_letter(static_cast<uint8_t>(b))) << "byte " << b;
            }
        }
    }
    pc::chargen_load(code_page::cp437);
    freelocale(loc);
    EXPECT_EQ(pc::chargen_small(0x9A), 0x9A) << "437: U umlaut keeps its case";
    EXPECT_EQ(pc::chargen_small('A'), 'a');
    EXPECT_TRUE(pc::chargen_letter(0x81));
    EXPECT_FALSE(pc::chargen_letter(0xE0)) << "437: alpha is no letter of the menu's";
}

// The menu's frames, lines and shades are the same bytes and pictures in
// every page, on a UTF-8 terminal and on one with DEC line graphics; no
// byte of an upper half goes to a terminal without UTF-8 as itself.
TEST(CodePage, FramesAndShadesInEveryPage)
{
    const uint8_t frames[] = {0xB0, 0xB2, 0xB3, 0xBA, 0xBB, 0xBC, 0xBF, 0xC0, 0xC4, 0xC8, 0xC9, 0xCD, 0xD9, 0xDA};
    for (int i = 0; i < pc::CODE_PAGES; i++) {
        SCOPED_TRACE(code_page_tables[i].number);
        pc::chargen_load(page_at(i));
        for (uint8_t b : frames) {
            EXPECT_EQ(pc::chargen.unicode[b], pc::cp437_unicode[b]) << int(b);
            EXPECT_EQ(pc::chargen.dec[b], pc::cp437_dec[b]) << int(b);
            EXPECT_EQ(pc::chargen.ascii[b], pc::cp437_ascii[b]) << int(b);
        }
        for (int b = 0; b < 0x80; b++) EXPECT_EQ(pc::chargen.unicode[b], pc::cp437_unicode[b]) << b;
        for (int b = 0x80; b < 0x100; b++) {
            const char a = pc::chargen.ascii[b];
            EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
        }
    }
    pc::chargen_load(code_page::cp866);
    EXPECT_EQ(pc::chargen.ascii[0xA8], '?') << "Cyrillic i has no ASCII picture";
    pc::chargen_load(code_page::cp850);
    EXPECT_EQ(pc::chargen.ascii[0xC7], 'A') << "A with tilde as its letter";
    EXPECT_EQ(pc::chargen.ascii[0x82], 'e') << "e acute as 437 shows it";
    pc::chargen_load(code_page::cp857);
    EXPECT_EQ(pc::chargen.unicode[0xD5], 0xFFFD) << "a byte the page leaves undefined";
    EXPECT_EQ(pc::chargen.ascii[0xD5], '?');
    pc::chargen_load(code_page::cp437);
    EXPECT_EQ(pc::chargen.unicode, pc::cp437_unicode) << "437 is its own table";
}

}  // namespace
