// The second ticker on 1Ch: seconds of the countdown out of ticks raised by
// hand, and the routine that served the tick before still served.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "menu/menu.h"
#include "platform/pctimer.h"
#include "sound/siren.h"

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
        pc::tick_auto = false;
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
        pc::tick_auto = true;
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
    pc::tick_auto = true;
    defaulttime = 60;
    for (int i = 0; i < 4; i++) siren(0, 30000, 200);  // four Enter sweeps, 2.4 s
    EXPECT_EQ(pc::now_ns(), 2400000000);
    EXPECT_EQ(static_cast<uint64_t>(count), pc::ticks_run);
    EXPECT_EQ(count, 43);  // 2.4 s of 54.9 ms ticks
    EXPECT_EQ(defaulttime, 58);
    EXPECT_EQ(resident_seen.size(), 43u);
}

}  // namespace
