// The glyph table: every code a distinct printable picture, the reverse
// lookup and the UTF-8 encoder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/pc/cp437.h"

using namespace pc;

namespace {

bool is_control(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp < 0xE000) || cp > 0xFFFF;
}

TEST(Cp437, EveryCodeHasAPrintableGlyph)
{
    for (int b = 0; b < 256; b++) {
        EXPECT_FALSE(is_control(cp437_unicode[b])) << "code " << b;
        char c = cp437_ascii[b];
        // A byte above 0x7F fails whether char is signed or not: it is then either negative or
        // greater than 0x7E.
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "stand-in of code " << b;
    }
}

TEST(Cp437, GlyphsAreDistinctExceptTheBlankNul)
{
    std::set<uint16_t> seen;
    for (int b = 1; b < 256; b++) EXPECT_TRUE(seen.insert(cp437_unicode[b]).second) << "code " << b;
    EXPECT_EQ(cp437_unicode[0], cp437_unicode[0x20]);
}

TEST(Cp437, SpotChecks)
{
    struct { int byte; uint16_t cp; char ascii; } cases[] = {
        {0x01, 0x263A, 'o'}, {0x03, 0x2665, 'v'}, {0x07, 0x2022, '.'}, {0x0A, 0x25D9, '#'},
        {0x1B, 0x2190, '<'}, {0x41, 'A', 'A'}, {0x7F, 0x2302, '^'}, {0x80, 0x00C7, 'C'},
        {0x9B, 0x00A2, 'c'}, {0x9F, 0x0192, 'f'}, {0xB0, 0x2591, '#'}, {0xB2, 0x2593, '#'},
        {0xB3, 0x2502, '|'}, {0xBA, 0x2551, '|'}, {0xBB, 0x2557, '+'}, {0xBC, 0x255D, '+'},
        {0xBF, 0x2510, '+'}, {0xC0, 0x2514, '+'}, {0xC4, 0x2500, '-'}, {0xC8, 0x255A, '+'},
        {0xC9, 0x2554, '+'}, {0xCD, 0x2550, '='}, {0xD9, 0x2518, '+'}, {0xDA, 0x250C, '+'},
        {0xDB, 0x2588, '#'}, {0xE0, 0x03B1, 'a'}, {0xE1, 0x00DF, 'B'}, {0xE3, 0x03C0, 'p'},
        {0xF8, 0x00B0, 'o'}, {0xFE, 0x25A0, '#'}, {0xFF, 0x00A0, ' '},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437_unicode[c.byte], c.cp) << "code " << c.byte;
        EXPECT_EQ(cp437_ascii[c.byte], c.ascii) << "code " << c.byte;
    }
}

TEST(Cp437, ReverseLookupFindsEveryGlyph)
{
    for (int b = 1; b < 256; b++) EXPECT_EQ(cp437_from_unicode(cp437_unicode[b]), b) << "code " << b;
    EXPECT_EQ(cp437_from_unicode(' '), 0x20);
    // The table holds no control codes, so a tab is none of its glyphs, yet it has to map to 9.
    EXPECT_EQ(cp437_from_unicode('\t'), 9);
    EXPECT_EQ(cp437_from_unicode(0x03B2), 0xE1);  // beta drawn as the sharp s
    EXPECT_EQ(cp437_from_unicode(0x20AC), -1);    // euro sign
    EXPECT_EQ(cp437_from_unicode(0x1F600), -1);
}

TEST(Cp437, Utf8Encode)
{
    // 0x7FF and 0xFFFF are the last code points of two and three bytes; a surrogate and a value
    // past 0x10FFFF give no bytes. 0xE9 is 00011 101001 in bits, hence C3 A9.
    struct { uint32_t cp; std::string bytes; } cases[] = {
        {0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x7FF, "\xDF\xBF"}, {0x2554, "\xE2\x95\x94"},
        {0xFFFF, "\xEF\xBF\xBF"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0xD800, ""}, {0x110000, ""},
    };
    for (const auto& c : cases) {
        char out[4];
        int n = utf8_encode(c.cp, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << "U+" << std::hex << c.cp;
    }
}

}  // namespace
