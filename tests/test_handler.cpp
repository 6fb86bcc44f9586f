// The second ticker on 1Ch: seconds of the countdown out of ticks raised by
// hand, and the routine that served the tick before still served.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "menu/menu.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/pctimer.h"
#include "platform/testhost/testing.h"
#include "sound/siren.h"
#include "testutil.h"

namespace {

// A resident clock installed before the program: it notes what it finds of
// the ticker's state at each tick it gets.
struct seen { int32_t count; int16_t timechanged; int16_t defaulttime; };
std::vector<seen> resident_seen;

void resident_clock()
{
    resident_seen.push_back({count, timechanged, defaulttime});
}

class Ticker : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::test_clock_start();
        resident_seen.clear();
        count = 0;
        timechanged = 0;
        defaulttime = 0;
        // As the program does: keep what served the tick, then put handler in.
        pc::setvect(pc::INT_TICK, resident_clock);
        oldhandler = pc::getvect(pc::INT_TICK);
        pc::setvect(pc::INT_TICK, handler);
    }
    void TearDown() override
    {
        pc::setvect(pc::INT_TICK, oldhandler);
        oldhandler = nullptr;
    }
};

TEST_F(Ticker, CountdownLosesOneSecondEvery18Ticks)
{
    struct { int16_t start; int ticks; int16_t after; } cases[] = {
        {60, 36, 58}, {60, 17, 60}, {60, 18, 59}, {60, 35, 59}, {5, 90, 0}, {1, 18, 0}, {0, 18, -1},
        {0, 54, -3}, {-32768, 18, 32767},
    };
    for (const auto& c : cases) {
        SetUp();
        defaulttime = c.start;
        pc::tick_raise(c.ticks);
        EXPECT_EQ(defaulttime, c.after) << c.start << " after " << c.ticks << " ticks";
        EXPECT_EQ(count, c.ticks);
    }
}

TEST_F(Ticker, CountdownOfOneReachesZeroAtThe18thTick)
{
    defaulttime = 1;
    pc::tick_raise(17);
    EXPECT_EQ(defaulttime, 1);
    EXPECT_EQ(timechanged, 0);
    pc::tick_raise(1);
    EXPECT_EQ(defaulttime, 0);
    EXPECT_EQ(timechanged, 1);
}

// The flag stays up until the menu takes it down, and comes up again a second later.
TEST_F(Ticker, NewSecondFlaggedUntilCleared)
{
    defaulttime = 60;
    pc::tick_raise(18);
    EXPECT_EQ(timechanged, 1);
    timechanged = 0;
    pc::tick_raise(17);
    EXPECT_EQ(timechanged, 0);
    pc::tick_raise(1);
    EXPECT_EQ(timechanged, 1);
    // A countdown reset by a key keeps the rhythm of the ticks.
    defaulttime = 60;
    pc::tick_raise(18);
    EXPECT_EQ(defaulttime, 59);
}

TEST_F(Ticker, ResidentClockGetsEveryTickAfterTheOwnWork)
{
    defaulttime = 10;
    pc::tick_raise(40);
    ASSERT_EQ(resident_seen.size(), 40u);
    for (int32_t i = 0; i < 40; i++) {
        const int32_t tick = i + 1;
        EXPECT_EQ(resident_seen[i].count, tick) << "count already up at tick " << tick;
        EXPECT_EQ(resident_seen[i].timechanged, tick >= 18 ? 1 : 0) << tick;
        EXPECT_EQ(resident_seen[i].defaulttime, 10 - tick / 18) << tick;
    }
}

TEST_F(Ticker, RestoringTheVectorHandsTheTickBack)
{
    pc::tick_raise(5);
    pc::setvect(pc::INT_TICK, oldhandler);
    EXPECT_EQ(pc::getvect(pc::INT_TICK), resident_clock);
    pc::tick_raise(30);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(defaulttime, 0);
    EXPECT_EQ(resident_seen.size(), 35u);
}

// The 32-bit count wraps, and its signed remainder keeps seconds 18 ticks apart
// up to the wrap.
TEST_F(Ticker, CountWrapsAtThirtyTwoBits)
{
    count = INT32_MAX - 1;  // INT32_MAX is 18 x 119304647 + 1
    defaulttime = 60;
    pc::tick_raise(1);
    EXPECT_EQ(count, INT32_MAX);
    EXPECT_EQ(defaulttime, 60);
    pc::tick_raise(1);
    EXPECT_EQ(count, INT32_MIN);
    EXPECT_EQ(defaulttime, 60) << "INT32_MIN leaves a remainder of -2";
    pc::tick_raise(2);
    EXPECT_EQ(defaulttime, 59);
}

// Ticks go on while a sound plays: the countdown follows the clock's ticks,
// not the passes of the menu.
TEST_F(Ticker, TicksRunDuringASound)
{
    defaulttime = 60;
    for (int i = 0; i < 4; i++) siren(0, 30000, 200);  // four Enter sweeps, 2.4 s
    EXPECT_EQ(pc::now_ns(), 2400000000);
    EXPECT_EQ(static_cast<uint64_t>(count), pc::ticks_run);
    EXPECT_EQ(count, 43);  // 2.4 s of 54.9 ms ticks
    EXPECT_EQ(defaulttime, 58);
    EXPECT_EQ(resident_seen.size(), 43u);
}

// The configuration is read before handler goes in. The ticks that fall due
// while a slow file is read run as it is read, through the routine of that
// time; handler starts from a count of 0 and its first second ends at the
// 18th tick after it was put in.
TEST(TickerInstall, TimeSpentReadingDoesNotReachHandler)
{
    constexpr int64_t MS = pc::NS_PER_MS;
    scratch_dir dir;
    scratch_make(&dir, "menu-ticker-", false);
    const std::string cfg = dir.path + "/slow.CFG";
    ASSERT_TRUE(write_file(cfg, "# one\n# two\n# three\n"));
    pc::test_clock_start();
    resident_seen.clear();
    count = 0;
    timechanged = 0;
    defaulttime = 5;
    pc::setvect(pc::INT_TICK, resident_clock);
    pc::dosfile* f = pc::dos_open_text(cfg.c_str());
    ASSERT_NE(f, nullptr);
    char line[64];
    pc::test_skip_ns(1500 * MS);               // the first line takes 1.5 s to come
    ASSERT_NE(pc::dos_gets(line, sizeof line, f), nullptr);
    EXPECT_EQ(resident_seen.size(), 27u) << "the reader runs the ticks that fell due";
    while (pc::dos_gets(line, sizeof line, f) != nullptr) pc::test_skip_ns(100 * MS);
    pc::dos_close(f);
    scratch_remove(&dir);
    const uint64_t before = pc::ticks_run;
    pc::test_skip_ns(30 * MS);                 // and a little more before the vector is set
    oldhandler = pc::getvect(pc::INT_TICK);
    pc::setvect(pc::INT_TICK, handler);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(resident_seen.size(), pc::ticks_run) << "every tick so far went to the routine before";
    const uint64_t installed = pc::ticks_run;
    EXPECT_GE(installed, before);
    pc::test_advance_ns(pc::tick_deadline_ns(installed + 17) - pc::now_ns());
    EXPECT_EQ(count, 17);
    EXPECT_EQ(timechanged, 0);
    EXPECT_EQ(defaulttime, 5);
    pc::test_advance_ns(pc::tick_deadline_ns(installed + 18) - pc::now_ns());
    EXPECT_EQ(count, 18);
    EXPECT_EQ(timechanged, 1);
    EXPECT_EQ(defaulttime, 4);
    pc::setvect(pc::INT_TICK, oldhandler);
    oldhandler = nullptr;
    pc::setvect(pc::INT_TICK, pc::bios_tick);
}

// The menu's idle wait sleeps up to the tick at which handler next flags a
// second, that tick included, along the count as handler steps it.
TEST_F(Ticker, TicksToTheNextSecond)
{
    struct { int32_t count; uint32_t left; } cases[] = {
        {0, 18}, {1, 17}, {17, 1}, {18, 18}, {35, 1}, {INT32_MAX - 1, 4}, {INT32_MAX, 3}, {INT32_MIN, 2},
        {INT32_MIN + 2, 18}, {-18, 18}, {-1, 1},
    };
    for (const auto& c : cases) {
        count = c.count;
        EXPECT_EQ(ticks_to_second(), c.left) << c.count;
        defaulttime = 60;
        timechanged = 0;
        pc::tick_raise(static_cast<int>(c.left) - 1);
        EXPECT_EQ(timechanged, 0) << c.count;
        pc::tick_raise(1);
        EXPECT_EQ(timechanged, 1) << c.count;
    }
}

}  // namespace
