// A short menu in each code page, read from UTF-8 and from the page's own
// bytes, run headless with a letter typed as UTF-8, and its screen shown to
// libvterm, whose cells must read as the Unicode text of the file; a file
// of two scripts; and what --check says of each way a page is chosen.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu/check.h"
#include "menu/menu.h"
#include "platform/pc/codepage.h"
#include "platform/pc/cp437.h"
#include "platform/pc/utf8cfg.h"
#include "testutil.h"
#include "vterm_screen.h"

namespace {

using pc::code_page;
constexpr int64_t MS = pc::NS_PER_MS;

// One menu: its titles, a second item whose first letter the key (a small
// letter, typed as UTF-8) jumps to, and that item's comment.
struct page_menu {
    code_page page;
    const char *title1, *title2, *item, *comment, *key;
};

// Each row must be text whose first fitting page, in the order of the page table, is the row's
// own, or EachPageFromUtf8 sees another. That is why the 860, 861, 863 and 865 titles carry a
// less-or-equal sign, which 850 lacks, and the 858 row a euro. The Russian row is used elsewhere
// as menus[7], so a row added before it shifts that index.
const page_menu menus[] = {
    {code_page::cp437, "Hauptmen\u00fc", "W\u00e4hlen Sie", "Gr\u00f6\u00dfe", "Caf\u00e9", "g"},
    {code_page::cp850, "Menu principal", "Escolha o sistema", "\u00cdtens", "Configura\u00e7\u00e3o", "\u00ed"},
    {code_page::cp858, "Menu principal", "Pre\u00e7o 5 \u20ac", "\u00cdtens", "A\u00e7\u00e3o", "\u00ed"},
    {code_page::cp852, "Menu g\u0142\u00f3wne", "Wybierz system", "\u0141\u00f3d\u017a", "Za\u017c\u00f3\u0142\u0107_g\u0119\u015bl\u0105", "\u0142"},
    {code_page::cp852, "Hlavn\u00ed nab\u00eddka", "\u017dlu\u0165ou\u010dk\u00fd k\u016f\u0148", "\u010ce\u0161tina", "\u00fap\u011bl_\u010f\u00e1belsk\u00e9", "\u010d"},
    {code_page::cp857, "Ana men\u00fc", "\u0130\u015fletim sistemi se\u00e7in", "\u015eimdi", "Oyunlar_\u011f\u0131", "\u015f"},
    {code_page::cp775, "Galven\u0101 izv\u0113lne", "Izv\u0113lieties sist\u0113mu", "\u0136\u0113de", "\u013coti", "\u0137"},
    {code_page::cp866, "\u0413\u043b\u0430\u0432\u043d\u043e\u0435 \u043c\u0435\u043d\u044e", "\u0412\u044b\u0431\u0435\u0440\u0438\u0442\u0435 \u0441\u0438\u0441\u0442\u0435\u043c\u0443", "\u0418\u0433\u0440\u044b", "\u041f\u0440\u0430\u0432\u043a\u0430", "\u0438"},
    {code_page::cp1125, "\u0413\u043e\u043b\u043e\u0432\u043d\u0435 \u043c\u0435\u043d\u044e", "\u041e\u0431\u0435\u0440\u0456\u0442\u044c \u0441\u0438\u0441\u0442\u0435\u043c\u0443", "\u0490\u0430\u043d\u043e\u043a", "\u0407\u0436\u0430\u043a", "\u0491"},
    {code_page::cp855, "\u0413\u043b\u0430\u0432\u043d\u0438 \u043c\u0435\u043d\u0438", "\u0418\u0437\u0430\u0431\u0435\u0440\u0438\u0442\u0435 \u0441\u0438\u0441\u0442\u0435\u043c", "\u0402\u0430\u043a", "\u0409\u0443\u0431\u0430\u0432", "\u0452"},
    {code_page::cp737, "\u039a\u03cd\u03c1\u03b9\u03bf \u03bc\u03b5\u03bd\u03bf\u03cd", "\u0395\u03c0\u03b9\u03bb\u03ad\u03be\u03c4\u03b5", "\u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9\u03b1", "\u0388\u03bd\u03b1", "\u03c0"},
    {code_page::cp862, "\u05ea\u05e4\u05e8\u05d9\u05d8 \u05e8\u05d0\u05e9\u05d9", "\u05d1\u05d7\u05e8 \u05de\u05e2\u05e8\u05db\u05ea", "\u05e2\u05d5\u05e8\u05da", "\u05de\u05e9\u05d7\u05e7\u05d9\u05dd", "\u05e2"},
    {code_page::cp860, "Menu principal \u2264 5", "Escolha o sistema", "\u00d5es", "Configura\u00e7\u00e3o", "\u00f5"},
    {code_page::cp861, "A\u00f0alvalmynd \u2264 5", "Veldu kerfi", "\u00de\u00fd\u00f0andi", "\u00ddmis", "\u00fe"},
    {code_page::cp863, "Menu g\u00e9n\u00e9ral \u2264 5", "Choisissez", "\u00cele", "\u00catre", "\u00ee"},
    {code_page::cp865, "Hovedmeny \u2264 5", "Velg system", "\u00d8velse", "Se\u00f1or", "\u00f8"},
};

std::string menu_text(const page_menu& m)
{
    return std::string("# ") + m.comment + "\n[TITLE]\n" + m.title1 + "\n" + m.title2 + "\n[SOUND]\nDELAY=100\n[MENUS]\n" +
           "MENUITEM=Shell Prompt\nMENUITEM=" + m.item + " " + m.comment + "\n";
}

// UTF-8 text in a code page's bytes, by iconv.
std::string in_page(const std::string& utf8, int number)
{
    iconv_t cd = iconv_open(("CP" + std::to_string(number)).c_str(), "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // The UTF-8 length is room enough, as a page spends one byte on a character that takes one or
    // more in UTF-8.
    std::string out(utf8.size(), '\0');
    char* ip = const_cast<char*>(utf8.data());
    char* op = out.data();
    size_t il = utf8.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << number;
    iconv_close(cd);
    // iconv counts ol down to the room left over: the German item of the 437 row is 7 bytes in
    // UTF-8 and 5 in the page, so ol ends at 2 and the string is cut from 7 to 5.
    out.resize(out.size() - ol);
    return out;
}

// seq carries the state of a partly read character from one byte to the next, and a negative step
// result adds nothing, so the string gets one element for a character and can be matched against
// terminal cells one to one.
std::u32string unicode_of(const std::string& utf8)
{
    std::u32string out;
    pc::utf8_seq seq;
    for (char c : utf8) {
        const int32_t r = pc::utf8_step(&seq, static_cast<uint8_t>(c));
        if (r >= 0) out += static_cast<char32_t>(r);
    }
    return out;
}

// The reader's globals, the loaded page, the terminal's abilities and the environment outlive a
// test, so TearDown puts them back even when an ASSERT ends the test early. Tests open T.CFG by
// its bare name, which lands in the scratch directory.
class CodePageMenu : public ::testing::Test {
protected:
    scratch_dir dir;
    void SetUp() override
    {
        reset_cfg_globals();
        // A value from the shell that started the tests would name the page and replace the
        // automatic choice that EachPageFromUtf8 and TwoScripts check.
        unsetenv(CODE_PAGE_VARIABLE);
        scratch_make(&dir, "menu-codepage-", true);
    }
    void TearDown() override
    {
        unsetenv(CODE_PAGE_VARIABLE);
        pc::headless_caps.utf8 = true;
        reset_cfg_globals();
        pc::chargen_load(code_page::cp437);
        scratch_remove(&dir);
    }
    // The file read, the letter typed as a terminal sends it, then Enter:
    // the item chosen; the picture's bytes stay in headless_out.
    static int16_t run_menu(const std::string& bytes, const std::string& key)
    {
        reset_cfg_globals();
        EXPECT_TRUE(write_file("T.CFG", bytes));
        start_recorded_ports();
        pc::console_reset();
        pc::host_mode_reset();
        // expect_screen feeds the whole of headless_out to a fresh terminal, so it must hold the
        // output of this run alone.
        pc::headless_out.clear();
        EXPECT_TRUE(readcfg("T.CFG"));
        color1 = 3;
        color2 = 1;
        count = 0;
        timechanged = 0;
        // Typed keys come at 20 ms, 30 ms and so on, ahead of Enter at 400 ms; 38 of them fit
        // before it. With an empty key Enter comes alone and the result is item 1.
        int64_t at_ms = 10;
        for (const pc::bios_key& k : decode_typed(key)) pc::test_key((at_ms += 10) * MS, k);
        pc::test_key(400 * MS, pc::bios_key{pc::KEY_ENTER, 0, {}});
        // The tick vector must be saved before handler is installed and restored after getmenu, so
        // that the menu's handler does not stay in place for the next run.
        oldhandler = pc::getvect(pc::INT_TICK);
        pc::setvect(pc::INT_TICK, handler);
        const int16_t r = getmenu();
        pc::setvect(pc::INT_TICK, oldhandler);
        pc::port_recording = false;
        return r;
    }
    // Each terminal cell shows the glyph of its screen cell in the loaded
    // page, the frames as box drawing, and the texts appear as written.
    static void expect_screen(const page_menu& m)
    {
        vt_screen t(80, 25, true);
        t.feed(pc::headless_out);
        std::vector<std::u32string> rows(25);
        for (int y = 1; y <= 25; y++)
            for (int x = 1; x <= 80; x++) {
                const uint8_t ch = pc::video[y - 1][x - 1].ch;
                ASSERT_EQ(t.at(x, y).cp, pc::chargen.unicode[ch]) << x << "," << y;
                // The check above would also pass if the loaded page drew something else at a
                // frame byte, so these seven bytes are held to 437's table as well.
                if (ch == 0xC9 || ch == 0xCD || ch == 0xBA || ch == 0xB0 || ch == 0xB2 || ch == 0xDA || ch == 0xC4) {
                    ASSERT_EQ(t.at(x, y).cp, pc::cp437_unicode[ch]) << x << "," << y;
                }
                rows[y - 1] += static_cast<char32_t>(t.at(x, y).cp);
            }
        int corners = 0, shades = 0;
        for (const std::u32string& r : rows) {
            corners += static_cast<int>(std::count(r.begin(), r.end(), U'\u2554'));
            shades += static_cast<int>(std::count(r.begin(), r.end(), U'\u2591'));
        }
        EXPECT_GE(corners, 1) << "a double frame's corner";
        EXPECT_GE(shades, 80) << "the light shade";
        // A text has to stand within one row, with its characters in file order from left to
        // right, Hebrew included.
        for (const char* text : {m.title1, m.title2, m.item, m.comment}) {
            bool found = false;
            for (const std::u32string& r : rows) found = found || r.find(unicode_of(text)) != std::u32string::npos;
            EXPECT_TRUE(found) << text;
        }
    }
};

TEST_F(CodePageMenu, EachPageFromUtf8)
{
    for (const page_menu& m : menus) {
        const int number = pc::code_page_number(m.page);
        SCOPED_TRACE(std::to_string(number) + " " + m.title1);
        // Enter alone gives item 1, as TerminalWithoutUtf8 expects, so 2 shows that the typed
        // small letter moved the choice to the item with its capital.
        EXPECT_EQ(run_menu(menu_text(m), m.key), 2) << "the small letter finds the capital";
        EXPECT_TRUE(cfg_utf8);
        EXPECT_EQ(cfg_page, m.page);
        EXPECT_EQ(cfg_page_choice, m.page == code_page::cp437 ? pc::page_choice::by_default : pc::page_choice::holds_all);
        EXPECT_EQ(cfg_notes, 0) << "no character missing";
        EXPECT_EQ(pc::chargen.page, m.page) << "the character generator holds the file's page";
        expect_screen(m);
    }
}

TEST_F(CodePageMenu, EachPageFromItsOwnBytes)
{
    for (const page_menu& m : menus) {
        const int number = pc::code_page_number(m.page);
        SCOPED_TRACE(std::to_string(number) + " " + m.title1);
        // The last argument makes setenv overwrite the number of the menu before; with 0 the first
        // page would stay named for every row.
        setenv(CODE_PAGE_VARIABLE, std::to_string(number).c_str(), 1);
        EXPECT_EQ(run_menu(in_page(menu_text(m), number), m.key), 2);
        EXPECT_FALSE(cfg_utf8);
        EXPECT_EQ(cfg_page, m.page);
        EXPECT_EQ(cfg_page_choice, pc::page_choice::named);
        expect_screen(m);
    }
}

// Without UTF-8 the terminal gets ASCII and the DEC lines only: a letter it
// cannot show is a "?", an accented one its letter, never a byte from 80h up.
TEST_F(CodePageMenu, TerminalWithoutUtf8)
{
    for (const page_menu& m : menus) {
        SCOPED_TRACE(m.title1);
        pc::headless_caps.utf8 = false;
        EXPECT_EQ(run_menu(menu_text(m), ""), 1);
        for (char c : pc::headless_out) ASSERT_LT(static_cast<uint8_t>(c), 0x80);
        for (int y = 0; y < 25; y++)
            for (int x = 0; x < 80; x++) {
                const uint8_t ch = pc::video[y][x].ch;
                const char a = pc::chargen.ascii[ch];
                if (pc::chargen_letter(ch)) {
                    ASSERT_TRUE(a == '?' || (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z')) << x << "," << y;
                }
            }
    }
    pc::headless_caps.utf8 = false;
    run_menu(menu_text(menus[7]), "");
    vt_screen t(80, 25, false);
    t.feed(pc::headless_out);
    // The 25 rows are joined without breaks. The Russian title has seven letters, a space and four
    // letters, which gives the seven and four question marks looked for.
    std::string shown;
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) shown += static_cast<char>(t.at(x, y).cp);
    EXPECT_NE(shown.find("??????? ????"), std::string::npos) << "the Russian title";
    EXPECT_NE(shown.find("Shell"), std::string::npos);
}

// Russian and Greek in one file: no page holds both, the one holding more of
// its letters is taken, the rest shown as "?".
TEST_F(CodePageMenu, TwoScripts)
{
    // The file has 11 Cyrillic letters, 7 in the title and 4 in the item, against 8 Greek ones, 5
    // and 3, so a Cyrillic page wins. 1125 and 855 hold the same Russian letters; 866 is expected
    // as it comes first in the page order.
    EXPECT_TRUE(write_file("T.CFG", "[TITLE]\n\u0413\u043b\u0430\u0432\u043d\u043e\u0435 \u039a\u03cd\u03c1\u03b9\u03bf\nx\n"
                                    "[MENUS]\nMENUITEM=\u0418\u0433\u0440\u044b \u0388\u03bd\u03b1\n"));
    EXPECT_TRUE(readcfg("T.CFG"));
    EXPECT_EQ(cfg_page, code_page::cp866);
    EXPECT_EQ(cfg_page_choice, pc::page_choice::holds_most);
    // Each of the five Greek letters becomes one "?", not one for each of its two UTF-8 bytes.
    EXPECT_EQ(std::string(title0), in_page("\u0413\u043b\u0430\u0432\u043d\u043e\u0435 ", 866) + "?????");
    EXPECT_EQ(std::string(menucomment[0]), "???");
}

std::vector<std::string> check_lines(const std::string& path)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    check_cfg(path.c_str(), out);
    // open_memstream keeps text and size up to date only at a flush or close, so both are read
    // after this. The buffer is the caller's to free, once all has its copy.
    std::fclose(out);
    std::vector<std::string> lines;
    std::string all(text, size);
    std::free(text);
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        lines.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// --check names the page and why, and counts the characters it lacks in its
// own words; a file that 437 holds is worded as it always was.
TEST_F(CodePageMenu, CheckSaysWhichPageAndWhy)
{
    const std::string russian = menu_text(menus[7]);
    // A null env means the variable is unset, an empty one that it is set to nothing. An empty
    // note skips the search for one and does not assert that none is printed.
    struct check_case { const char* what; const char* env; std::string bytes; std::string read_as; std::string note; };
    const check_case cases[] = {
        {"437 bytes", nullptr, "[MENUS]\nMENUITEM=\x9A" "ber x\n", "code page 437", ""},
        {"UTF-8 that 437 holds", nullptr, "[MENUS]\nMENUITEM=\u00dcber x\n", "UTF-8", ""},
        {"UTF-8 with characters no page holds", nullptr, "[MENUS]\nMENUITEM=\u00e9\u2713 x\n", "UTF-8",
         "line 2: 1 character not in code page 437: shown as \"?\""},
        {"chosen for its characters", nullptr, russian,
         "UTF-8 in code page 866, the first that holds every character", ""},
        {"the most letters", nullptr, "[MENUS]\nMENUITEM=\u0418\u0433\u0440\u044b \u0388\u03bd\u03b1\n",
         "UTF-8 in code page 866: no code page holds every character, this one holds the most letters",
         "line 2: 3 characters not in code page 866: shown as \"?\""},
        {"named, the page's bytes", "866", in_page(russian, 866), "code page 866, named by MENU_CODEPAGE", ""},
        {"named, UTF-8", "cp737", russian, "UTF-8 in code page 737, named by MENU_CODEPAGE",
         "line 3: 11 characters not in code page 737: shown as \"?\""},
        {"named 437", "437", "[MENUS]\nMENUITEM=\x9A" "ber x\n", "code page 437, named by MENU_CODEPAGE", ""},
        {"a name of no page", "864", "[MENUS]\nMENUITEM=\x9A" "ber x\n",
         "code page 437 (MENU_CODEPAGE=\"864\" names no code page this PC has)", ""},
        {"an empty name names none", "", "[MENUS]\nMENUITEM=\x9A" "ber x\n", "code page 437", ""},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.env) setenv(CODE_PAGE_VARIABLE, c.env, 1);
        else unsetenv(CODE_PAGE_VARIABLE);
        reset_cfg_globals();
        EXPECT_TRUE(write_file("T.CFG", c.bytes));
        const std::vector<std::string> lines = check_lines("T.CFG");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "file: T.CFG in " + dir.path + ", read as " + c.read_as);
        bool noted = c.note.empty();
        for (const std::string& l : lines) noted = noted || l == c.note;
        EXPECT_TRUE(noted) << c.note;
    }
}

}  // namespace

namespace {

// A letter typed as UTF-8 is the loaded page's byte, for the letter jump and
// the line editor alike; a letter the page lacks types nothing.
TEST(CodePageKeys, TypedLettersAreTheLoadedPagesBytes)
{
    struct key_case { code_page page; const char* typed; std::string bytes; };
    // The first two cases type the same pair, Cyrillic i and e acute: 437 has only the second and
    // gives 82h, 866 only the first and gives A8h.
    const key_case cases[] = {
        {code_page::cp437, "\u0438\u00e9", "\x82"},
        {code_page::cp866, "\u0438\u00e9", "\xA8"},
        {code_page::cp866, "\u0418\u0401", "\x88\xF0"},
        {code_page::cp737, "\u03c0\u03a9", "\xA7\x97"},
        {code_page::cp852, "\u0142\u0141", "\x88\x9D"},
        {code_page::cp857, "\u0131\u0130", "\x8D\x98"},
        {code_page::cp858, "\u20ac", "\xD5"},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.typed);
        pc::chargen_load(c.page);
        EXPECT_EQ(getch_bytes(decode_typed(c.typed)), c.bytes);
    }
    // This is a plain TEST without the fixture's TearDown, so it puts 437 back itself.
    pc::chargen_load(code_page::cp437);
}

}  // namespace
