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

// The Linux console draws UTF-8 or 8-bit bytes by its own mode, which its
// keyboard mode tells; elsewhere (no console: -1) the locale decides.
TEST(ConsoleCharset, TheConsolesModeDecidesWhateverTheLocale)
{
    struct { bool locale_utf8; int kbmode; bool utf8; } cases[] = {
        {false, K_UNICODE, true},   // at boot: no locale, the console in UTF-8 mode
        {true, K_UNICODE, true},
        {true, K_XLATE, false},     // an 8-bit console (vt.default_utf8=0): DEC line graphics
        {false, K_XLATE, false},
        {true, K_RAW, false},
        {true, K_MEDIUMRAW, false},
        {true, K_OFF, true},        // a keyboard switched off says nothing
        {false, K_OFF, false},
        {true, -1, true},           // no console: the locale
        {false, -1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_output(c.locale_utf8, c.kbmode), c.utf8) << c.locale_utf8 << " " << c.kbmode;
}

}  // namespace
