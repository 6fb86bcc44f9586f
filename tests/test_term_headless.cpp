// The update without a terminal: what present() would send goes to
// headless_out, and only when something changed.
#include <gtest/gtest.h>
#include <linux/kd.h>

#include <string>

#include "platform/pc/console.h"
#include "platform/pc/pctimer.h"
#include "platform/host/caps.h"
#include "platform/testhost/testing.h"

using namespace pc;

namespace {

class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_clock_start();
        cursor_mode = cursor_shape::underline;
        host_mode_reset();
        present();
        headless_out.clear();
        present_count = 0;
    }
};

TEST_F(Headless, NothingChangedNothingSent)
{
    present();
    present();
    EXPECT_EQ(headless_out, "");
    EXPECT_EQ(present_count, 0);
}

TEST_F(Headless, WritesAreSentAtTheNextUpdateOnly)
{
    cputs("Hello");
    cputs(" there");
    EXPECT_EQ(headless_out, "");
    present();
    EXPECT_NE(headless_out.find("Hello there"), std::string::npos);
    EXPECT_EQ(present_count, 1);
    EXPECT_LT(headless_out.size(), 40u);
}

TEST_F(Headless, DisplayOffHoldsTheUpdateBack)
{
    display_enabled = false;
    cputs("hidden");
    present();
    EXPECT_EQ(headless_out, "");
    display_enabled = true;
    present();
    EXPECT_NE(headless_out.find("hidden"), std::string::npos);
}

TEST_F(Headless, ModeResetClearsAndRepaintsEverything)
{
    host_mode_reset();
    EXPECT_EQ(headless_out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
    present();
    EXPECT_GT(headless_out.size(), static_cast<size_t>(SCREEN_COLS * SCREEN_ROWS));
}

TEST_F(Headless, CursorChangeAloneIsSent)
{
    gotoxy(10, 5);
    present();
    EXPECT_EQ(headless_out, "\x1b[5;10H");
    cursor_mode = cursor_shape::hidden;
    present();
    EXPECT_EQ(headless_out, "\x1b[5;10H\x1b[?25l");
}

}  // namespace

namespace {

// The Linux console is put into UTF-8 mode whatever its keyboard mode says
// (its output mode cannot be read, and may differ from it) and whatever the
// locale; elsewhere (no console: -1) the locale decides. Until the console
// has told its output mode, the one its keyboard mode goes with is the one to
// give back.
TEST(ConsoleCharset, TheConsoleDrawsInUtf8WhateverTheLocale)
{
    struct { bool locale_utf8; int kbmode; bool utf8; console_mode found; } cases[] = {
        {false, K_UNICODE, true, console_mode::utf8},   // at boot: no locale, the console in UTF-8 mode
        {true, K_UNICODE, true, console_mode::utf8},
        {true, K_XLATE, true, console_mode::eight_bit},  // an 8-bit console (vt.default_utf8=0)
        {false, K_XLATE, true, console_mode::eight_bit},
        {true, K_RAW, true, console_mode::eight_bit},
        {true, K_MEDIUMRAW, true, console_mode::eight_bit},
        {true, K_OFF, true, console_mode::eight_bit},
        {false, K_OFF, true, console_mode::eight_bit},
        {true, -1, true, console_mode::none},            // no console: the locale
        {false, -1, false, console_mode::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_output(c.locale_utf8, c.kbmode), c.utf8) << c.locale_utf8 << " " << c.kbmode;
        EXPECT_EQ(console_found(c.kbmode), c.found) << c.kbmode;
    }
}

// A console found in 8-bit mode gets it back at the exit, right after the
// colours; one found in UTF-8 mode keeps it.
TEST(ConsoleCharset, TheExitGivesBackTheModeFound)
{
    term_caps c = {true, colour_mode::ansi16, true, 80, 25};
    char plain[96], bytes[96];
    const int n0 = exit_bytes(c, false, plain, sizeof plain);
    c.console = console_mode::utf8;
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(exit_bytes(c, false, bytes, sizeof bytes))),
              std::string(plain, static_cast<size_t>(n0)));
    c.console = console_mode::eight_bit;
    const std::string back(bytes, static_cast<size_t>(exit_bytes(c, false, bytes, sizeof bytes)));
    EXPECT_EQ(back, "\x1b>\x1b[0m\x1b%@" + std::string(plain + 6, static_cast<size_t>(n0 - 6)));
}

}  // namespace
