// The timer tick on interrupt 1Ch, delay and the idle wait, on the test clock.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/host/clock.h"
#include "platform/pc/pctimer.h"
#include "platform/pc/ports.h"
#include "platform/pc/speaker.h"
#include "platform/pc/wait.h"
#include "platform/testhost/testing.h"

using namespace pc;

namespace {

constexpr int64_t MS = pc::NS_PER_MS;
constexpr int64_t TICK_NS = 54925401;          // 65536 / 1193182 s, rounded down

int own_ticks = 0;
int chained_ticks = 0;
isr_t previous = nullptr;

void counting_routine()
{
    own_ticks++;
    previous();
}

void resident_clock()
{
    chained_ticks++;
}

// A routine that itself lets the clock run on and asks for the due ticks:
// they must come after it, one at a time.
int depth = 0, max_depth = 0;
void reentering_routine()
{
    depth++;
    max_depth = std::max(max_depth, depth);
    own_ticks++;
    if (own_ticks == 1) test_advance_ns(tick_deadline_ns(4) - now_ns());
    depth--;
}

class Tick : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_clock_start();
        own_ticks = chained_ticks = 0;
        depth = max_depth = 0;
    }
    void TearDown() override { setvect(INT_TICK, bios_tick); }
    static void install()
    {
        previous = getvect(INT_TICK);
        setvect(INT_TICK, counting_routine);
    }
};

TEST_F(Tick, DeadlinesAreExactMultiplesOfTheTimerPeriod)
{
    EXPECT_EQ(tick_deadline_ns(0), 0);
    EXPECT_EQ(tick_deadline_ns(1), TICK_NS);
    EXPECT_EQ(tick_deadline_ns(1092), 59978538060);
    // 1193182 ticks last exactly 65536 s; far beyond, the product must not overflow.
    EXPECT_EQ(tick_deadline_ns(1193182), 65536 * 1000000000LL);
    EXPECT_EQ(tick_deadline_ns(1193182ULL * 1000), 65536 * 1000000000000LL);
}

TEST_F(Tick, StartsWithTheBiosRoutine)
{
    EXPECT_EQ(getvect(INT_TICK), &bios_tick);
}

TEST_F(Tick, RoutineRunsOncePerDeadlineAsTheClockAdvances)
{
    install();
    test_advance_ns(TICK_NS - 1);
    EXPECT_EQ(own_ticks, 0);
    test_advance_ns(1);
    EXPECT_EQ(own_ticks, 1);
    test_advance_ns(tick_deadline_ns(11) - now_ns());
    EXPECT_EQ(own_ticks, 11) << "ticks that fell due together all run";
    EXPECT_EQ(ticks_run, 11u);
}

TEST_F(Tick, DelayRunsTheTicksInside)
{
    install();
    delay(55);
    EXPECT_EQ(now_ns(), 55 * MS);
    EXPECT_EQ(own_ticks, 1);
    // 1092 ticks end at 59.9785 s, however the time is cut into delays.
    for (int i = 0; i < 1000; i++) delay(59);
    test_advance_ns(59978 * MS - now_ns());
    EXPECT_EQ(own_ticks, 1091);
    test_advance_ns(1 * MS);
    EXPECT_EQ(own_ticks, 1092);
}

TEST_F(Tick, TimeStoppedBySigstopIsNotCaughtUp)
{
    install();
    test_advance_ns(tick_deadline_ns(5) - now_ns());
    ASSERT_EQ(own_ticks, 5);
    // Ten seconds without a tick, then SIGCONT: stopped (by SIGSTOP, which
    // no handler sees), the missed 182 ticks must not run in one burst (that
    // would run the countdown out at once).
    tick_resumed = 1;
    test_advance_ns(10000 * MS);
    EXPECT_EQ(own_ticks, 5);
    test_advance_ns(TICK_NS);
    EXPECT_EQ(own_ticks, 6) << "the tick goes on in its rhythm from the resume";
    // Without a stop, a program busy for ten seconds gets every tick.
    test_advance_ns(10000 * MS);
    EXPECT_EQ(own_ticks, 6 + 182);
}

TEST_F(Tick, ChainedRoutineReceivesEveryTickAndIsPutBack)
{
    setvect(INT_TICK, resident_clock);
    install();
    test_advance_ns(tick_deadline_ns(36));
    EXPECT_EQ(own_ticks, 36);
    EXPECT_EQ(chained_ticks, 36);
    setvect(INT_TICK, previous);
    EXPECT_EQ(getvect(INT_TICK), &resident_clock);
    test_advance_ns(TICK_NS + 1);
    EXPECT_EQ(own_ticks, 36);
    EXPECT_EQ(chained_ticks, 37);
}

TEST_F(Tick, RoutineIsNeverEnteredTwice)
{
    setvect(INT_TICK, reentering_routine);
    test_advance_ns(TICK_NS);
    EXPECT_EQ(max_depth, 1);
    EXPECT_EQ(own_ticks, 4) << "the ticks that fell due inside run after it, none lost";
}

TEST_F(Tick, RaisedTicksRunAtOnceWhateverTheClock)
{
    install();
    tick_raise(3);
    EXPECT_EQ(own_ticks, 3);
    EXPECT_EQ(ticks_run, 3u);
    EXPECT_EQ(now_ns(), 0);
}

TEST_F(Tick, DelayZeroReturnsAtOnce)
{
    delay(0);
    EXPECT_EQ(now_ns(), 0);
    delay(7);
    test_advance_ns(20 * MS);
    delay(0);
    EXPECT_EQ(now_ns(), 27 * MS);
}

TEST_F(Tick, DelaysChainOnTheirDeadlines)
{
    // The largest delay: the 16 bits are unsigned.
    delay(65535);
    EXPECT_EQ(now_ns(), 65535 * MS);
    test_clock_start();
    for (int i = 0; i < 10; i++) delay(3);
    EXPECT_EQ(speaker_stamp_ns(), 30 * MS);
    // Long after the last delay the stamp is the present again.
    test_advance_ns(100 * MS);
    EXPECT_EQ(speaker_stamp_ns(), 130 * MS);
}

TEST_F(Tick, IdleWaitEndsAtTheNextTickOrKey)
{
    idle_wait(1);
    EXPECT_EQ(now_ns(), TICK_NS);
    EXPECT_EQ(ticks_run, 1u);
    idle_wait(1);
    EXPECT_EQ(now_ns(), 2 * TICK_NS) << "a tick seen by the previous wait does not count again";
    tick_raise(1);
    idle_wait(1);
    EXPECT_EQ(now_ns(), 2 * TICK_NS) << "a tick since the previous wait: at once";
    key_queue_push({'a'});
    idle_wait(1);
    EXPECT_EQ(now_ns(), 2 * TICK_NS) << "a waiting key: at once";
    key_queue_clear();
    test_key(2 * TICK_NS + 5 * MS, {'b'});
    idle_wait(1);
    EXPECT_EQ(now_ns(), 2 * TICK_NS + 5 * MS);
    EXPECT_EQ(key_queue_len(), 1);
}

// What a routine on 1Ch finds when it runs: the time and its own number.
struct tick_seen { int64_t at_ns; uint64_t tick; };
std::vector<tick_seen> seen_ticks;

void noting_routine()
{
    seen_ticks.push_back({now_ns(), ticks_run});
}

// The idle wait sleeps through the ticks the caller gives it and runs them
// all, in order, when it wakes; a key ends the sleep with just the ticks due
// by then run.
TEST_F(Tick, IdleWaitSleepsThroughTheTicksItIsGiven)
{
    seen_ticks.clear();
    setvect(INT_TICK, noting_routine);
    idle_wait(18);
    EXPECT_EQ(now_ns(), tick_deadline_ns(18));
    ASSERT_EQ(seen_ticks.size(), 18u);
    for (uint64_t k = 0; k < 18; k++) {
        EXPECT_EQ(seen_ticks[k].tick, k + 1);
        EXPECT_EQ(seen_ticks[k].at_ns, tick_deadline_ns(18)) << "run when the wait ends, not before";
    }
    test_key(tick_deadline_ns(23) + 1, {'k'});
    idle_wait(18);
    EXPECT_EQ(now_ns(), tick_deadline_ns(23) + 1);
    EXPECT_EQ(ticks_run, 23u) << "the ticks due when the key came, no more";
    EXPECT_EQ(key_queue_len(), 1);
    key_queue_clear();
    idle_wait(1);
    EXPECT_EQ(now_ns(), tick_deadline_ns(24));
    // Waking at every tick instead: the same ticks, each at its own deadline.
    test_every_tick = true;
    seen_ticks.clear();
    idle_wait(18);
    ASSERT_EQ(seen_ticks.size(), 1u);
    EXPECT_EQ(seen_ticks[0].at_ns, tick_deadline_ns(25));
}

TEST_F(Tick, DelaySleepsToItsDeadlineAndThenRunsTheTicks)
{
    seen_ticks.clear();
    setvect(INT_TICK, noting_routine);
    delay(500);
    EXPECT_EQ(now_ns(), 500 * MS) << "the delay keeps its length";
    ASSERT_EQ(seen_ticks.size(), 9u);
    for (uint64_t k = 0; k < 9; k++) {
        EXPECT_EQ(seen_ticks[k].tick, k + 1);
        EXPECT_EQ(seen_ticks[k].at_ns, 500 * MS);
    }
    test_every_tick = true;
    seen_ticks.clear();
    delay(500);
    ASSERT_EQ(seen_ticks.size(), 9u);
    EXPECT_EQ(seen_ticks[0].at_ns, tick_deadline_ns(10));
}

// A stop in the middle of a wait that sleeps through ticks: the ticks that
// fell due before the stop still run after it; those of the stop do not.
TEST_F(Tick, TicksDueBeforeAStopStillRun)
{
    install();
    test_skip_ns(tick_deadline_ns(5));
    tick_stopping();
    test_skip_ns(10000 * MS);
    tick_continued();
    tick_poll();
    EXPECT_EQ(own_ticks, 5);
    test_advance_ns(TICK_NS);
    EXPECT_EQ(own_ticks, 6) << "the tick goes on in its rhythm from the resume";
}

// Ctrl-Z skips exactly the time of the stop: the program's time goes on
// from the resume, also where the first poll comes later.
TEST_F(Tick, CtrlZSkipsTheStopAndNoMore)
{
    install();
    test_advance_ns(1000 * MS);
    ASSERT_EQ(own_ticks, 18);
    test_skip_ns(20 * MS);
    tick_stopping();
    test_skip_ns(5000 * MS);
    tick_continued();
    test_skip_ns(30 * MS);
    tick_poll();
    EXPECT_EQ(own_ticks, 18 + 1) << "the tick due 50 ms after the stop began, counted without it";
    test_advance_ns(9000 * MS - now_ns());
    // 9 s on the clock, 5 s of them stopped: the ticks of 4 s.
    EXPECT_EQ(own_ticks, static_cast<int>(4000 * MS / TICK_NS));
}

// A SIGCONT without a stop (kill -CONT) changes nothing: the ticks a wait
// sleeps through on purpose still all run when it ends, and the countdown's
// time is the clock's, however many come.
TEST_F(Tick, SigcontWithoutAStopChangesNothing)
{
    install();
    for (int64_t t = 100 * MS; t < 6000 * MS; t += 100 * MS) test_sigcont(t);
    delay(3000);
    EXPECT_EQ(own_ticks, static_cast<int>(3000 * MS / TICK_NS));
    idle_wait(30);                             // the ticks of the delay are looked at first
    idle_wait(30);
    EXPECT_EQ(own_ticks, static_cast<int>(3000 * MS / TICK_NS) + 30);
    EXPECT_EQ(now_ns(), tick_deadline_ns(static_cast<uint64_t>(own_ticks)));
    EXPECT_EQ(tick_deadline_ns(static_cast<uint64_t>(own_ticks)), static_cast<int64_t>(own_ticks) * 65536 * NS_PER_S / PIT_HZ)
        << "the ticks keep their times";
}

// A program that runs (and so runs its ticks on time) and is stopped by
// SIGSTOP for half a second: the tick overdue at the SIGCONT tells. The
// time skipped is what passed since the last tick ran.
TEST_F(Tick, SigstopWhileRunningSkipsTheGap)
{
    install();
    test_advance_ns(tick_deadline_ns(10) - now_ns());
    test_skip_ns(500 * MS);
    tick_resumed = 1;
    tick_poll();
    EXPECT_EQ(own_ticks, 10);
    test_advance_ns(TICK_NS);
    EXPECT_EQ(own_ticks, 11);
    // A SIGCONT that finds the program running on time skips nothing.
    test_advance_ns(TICK_NS / 2);
    tick_resumed = 1;
    test_advance_ns(TICK_NS / 2 + 5 * MS);
    EXPECT_EQ(own_ticks, 12);
}

// The ticks that fell due before a routine was put in belong to the one that
// served them: it gets them when the vector changes, the new one none.
TEST_F(Tick, TicksDueBeforeASwapGoToTheRoutineBefore)
{
    setvect(INT_TICK, resident_clock);
    test_skip_ns(tick_deadline_ns(27) + 1);
    install();
    EXPECT_EQ(chained_ticks, 27);
    EXPECT_EQ(own_ticks, 0);
    test_advance_ns(tick_deadline_ns(28) - now_ns());
    EXPECT_EQ(own_ticks, 1) << "the first tick after the swap is the new routine's first";
    EXPECT_EQ(chained_ticks, 28);
}

TEST_F(Tick, ScriptedKeysArriveOnTime)
{
    test_key(200 * MS, {'y'});
    test_key(100 * MS, {'x'});
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(getch(), 'x');
    EXPECT_EQ(now_ns(), 100 * MS);
    EXPECT_EQ(ticks_run, 1u);
    EXPECT_FALSE(kbhit());
    test_advance_ns(100 * MS);
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 'y');
    EXPECT_EQ(now_ns(), 200 * MS);
}

TEST_F(Tick, WaitStopsOnAKeyOnlyWhenAsked)
{
    test_key(10 * MS, {'k'});
    EXPECT_FALSE(wait_until(30 * MS, false));
    EXPECT_EQ(now_ns(), 30 * MS);
    test_clock_start();
    test_key(10 * MS, {'k'});
    EXPECT_TRUE(wait_until(30 * MS, true));
    EXPECT_EQ(now_ns(), 10 * MS);
}

// On the real clock most calls read only the coarse clock, yet every tick
// runs in the first call that starts after its deadline, and never before
// it, whether the program slept up to the deadline or kept calling.
TEST_F(Tick, OnTheRealClockATickRunsAtTheFirstCallAfterItsDeadline)
{
    test_clock_stop();
    seen_ticks.clear();
    setvect(INT_TICK, noting_routine);          // tick 0: now
    for (uint64_t k = 1; k <= 3; k++) {
        const int64_t deadline = tick_deadline_ns(k);
        const timespec at{static_cast<time_t>(deadline / NS_PER_S), static_cast<long>(deadline % NS_PER_S)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
        tick_poll();
        ASSERT_EQ(seen_ticks.size(), k) << "slept up to tick " << k;
    }
    uint64_t calls = 0;
    while (seen_ticks.size() < 6) {
        const size_t before = seen_ticks.size();
        const bool due = monotonic_ns() >= tick_deadline_ns(ticks_run + 1);
        tick_poll();
        calls++;
        if (due) {
            ASSERT_EQ(seen_ticks.size(), before + 1) << "a call after tick " << ticks_run + 1 << "'s deadline";
        }
    }
    for (const tick_seen& t : seen_ticks) EXPECT_GE(t.at_ns, tick_deadline_ns(t.tick)) << "tick " << t.tick;
    EXPECT_GT(calls, 3u);
}

TEST_F(Tick, GetchWithNothingToComeIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(getch(), "none is queued or scripted");
}

}  // namespace
