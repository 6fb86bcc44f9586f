// The speaker's edges where the program's delays put them. A sweep played
// through the ports and delay on the test clock gives the speaker changes
// with their stamps; the audio thread's renderer turns them into samples, and
// every edge of the band-limited wave (where it crosses zero) is found at the
// time the timer's square wave has it. Then the real output path: ALSA's
// default device pointed at a file device over the null device, checked for
// what does not depend on when the audio thread gets to run; and where no
// device can exist, neither the library nor the thread.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/render.h"
#include "platform/pc/pctimer.h"
#include "platform/pc/wait.h"
#include "platform/pc/ports.h"
#include "platform/host/sound.h"
#include "platform/host/sounddevice.h"

#include "platform/testhost/testing.h"
#include "wave_analysis.h"
#include "testutil.h"

using namespace pc;

namespace {

constexpr double RATE = SOUND_RATE_HZ;
constexpr double LEVEL = 6000;                 // the square wave's amplitude
constexpr int64_t MS = pc::NS_PER_MS;
constexpr int STEP_MS = 30;
const int sweep_hz[] = {1000, 1400, 1800, 2200, 1000};

void set_tone(int hz)
{
    const auto divisor = static_cast<uint16_t>(PIT_HZ / hz);
    outportb(PORT_TIMER_CTRL, TIMER2_SQUARE_WAVE);
    outportb(PORT_TIMER2, static_cast<uint8_t>(divisor));
    outportb(PORT_TIMER2, static_cast<uint8_t>(divisor >> 8));
}

void play_sweep()
{
    const uint8_t p = inportb(PORT_SPEAKER);
    set_tone(sweep_hz[0]);
    outportb(PORT_SPEAKER, p | SPEAKER_GATE | SPEAKER_DATA);
    for (size_t i = 0; i < std::size(sweep_hz); i++) {
        if (i > 0) set_tone(sweep_hz[i]);
        delay(STEP_MS);
    }
    outportb(PORT_SPEAKER, p);
}

double position(int64_t t_ns, int64_t base_ns)
{
    return static_cast<double>(t_ns - base_ns) * RATE / 1e9;
}

// The timer's square wave as the changes describe it: high for the first half
// of every period from the moment the speaker is switched on, a new divisor
// keeping the position within the period. The positions of its edges while
// the speaker sounds.
std::vector<double> square_wave_edges(const std::vector<speaker_change>& log, int64_t base_ns)
{
    std::vector<double> edges;
    bool on = false;
    double divisor = 0, clocks = 0;            // timer clocks into the period
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i].on && on) clocks = clocks * log[i].divisor / divisor;
        if (log[i].on && !on) clocks = 0;
        on = log[i].on;
        divisor = log[i].divisor;
        if (!on || i + 1 == log.size()) continue;
        const double from = static_cast<double>(log[i].t_ns), to = static_cast<double>(log[i + 1].t_ns);
        const double ns_per_clock = 1e9 / static_cast<double>(PIT_HZ);
        double t = from;
        for (;;) {
            const double mark = clocks < divisor / 2 ? divisor / 2 : divisor;
            const double at = t + (mark - clocks) * ns_per_clock;
            if (at >= to) {
                clocks += (to - t) / ns_per_clock;
                break;
            }
            edges.push_back((at - static_cast<double>(base_ns)) * RATE / 1e9);
            t = at;
            clocks = mark == divisor ? 0 : mark;
        }
    }
    return edges;
}

TEST(SoundCapture, SweepEdgesAtTheirTimes)
{
    test_clock_start();
    delay(10);
    play_sweep();
    const std::vector<speaker_change> log = speaker_log;
    ASSERT_EQ(log.size(), std::size(sweep_hz) + 1);
    // Sample 0 a little off the millisecond grid: the speaker goes on and off
    // between two samples.
    const int64_t base_ns = log.front().t_ns - 10 * MS - 7777;
    const double on = position(log.front().t_ns, base_ns), off = position(log.back().t_ns, base_ns);
    EXPECT_DOUBLE_EQ(off - on, std::size(sweep_hz) * STEP_MS * RATE / 1000);
    const size_t count = static_cast<size_t>(off) + SOUND_RATE_HZ / 10;
    const std::vector<float> wave = sound_render(log, base_ns, count, sound_tap::wave);

    // The speaker going on and off: steps between 0 and the level, each
    // halfway at its own time.
    const sound_ends ends = find_sound_ends(wave, LEVEL);
    ASSERT_GE(ends.on, 0) << "no sound";
    EXPECT_NEAR(ends.on, on, 0.05) << "switched on";
    EXPECT_NEAR(ends.off, off, 0.05) << "switched off";

    // Every edge in between where the timer has it, tone changes included.
    const std::vector<double> want = square_wave_edges(log, base_ns);
    const std::vector<double> got = crossings(wave, 0, 0, static_cast<size_t>(on) + 2, static_cast<size_t>(off) - 1);
    ASSERT_EQ(got.size(), want.size());
    for (size_t e = 0; e < got.size(); e++) EXPECT_NEAR(got[e], want[e], 0.01) << "edge " << e;

    // What is played: the speaker's filters delay every edge alike.
    const std::vector<float> out = sound_render(log, base_ns, count, sound_tap::output);
    const std::vector<double> played = crossings(out, 0, 0, static_cast<size_t>(on) + 4, static_cast<size_t>(off) - 1);
    ASSERT_EQ(played.size(), want.size());
    double lo = 1e9, hi = -1e9;
    for (size_t e = 0; e < played.size(); e++) {
        lo = std::min(lo, played[e] - want[e]);
        hi = std::max(hi, played[e] - want[e]);
    }
    EXPECT_GT(lo, 0.5);
    EXPECT_LT(hi, 1.5);
    EXPECT_LT(hi - lo, 0.1);
}

// Runs in a child: ALSA reads its configuration once, at the first open.
[[noreturn]] void play_tone(const std::string& conf, uint16_t divisor, int ms)
{
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    test_clock_stop();
    port_recording = false;
    headless = true;
    sound_init();
    delay(200);                                  // the device is open by now
    const uint8_t p = inportb(PORT_SPEAKER);
    outportb(PORT_TIMER_CTRL, TIMER2_SQUARE_WAVE);
    outportb(PORT_TIMER2, static_cast<uint8_t>(divisor));
    outportb(PORT_TIMER2, static_cast<uint8_t>(divisor >> 8));
    outportb(PORT_SPEAKER, p | SPEAKER_GATE | SPEAKER_DATA);
    delay(static_cast<uint16_t>(ms));
    outportb(PORT_SPEAKER, p);
    delay(100);
    sound_shutdown();
    _exit(0);
}

// Through the device, a steady tone is what the renderer makes of it: the
// timer's frequency, the level, and no aliasing. When the audio thread runs
// late a change may take effect late, so the tone's ends are not checked
// here; its middle is the same however the machine is loaded.
TEST(SoundCapture, SteadyToneThroughTheDevice)
{
    constexpr uint16_t DIVISOR = 1193;         // 1000.15 Hz
    constexpr int TONE_MS = 700;
    constexpr size_t FROM = SOUND_RATE_HZ / 5, SPAN = 16384;   // 200..541 ms into the tone
    scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(scratch_make(&dir, "soundcap.", false));
    const std::string wav = dir.path + "/out.wav", conf = write_alsa_file_capture(dir.path, wav);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) play_tone(conf, DIVISOR, TONE_MS);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    wav_data w;
    const bool read = read_wav(wav, &w);
    scratch_remove(&dir);
    ASSERT_TRUE(read) << "no 16-bit WAV file written";
    ASSERT_EQ(w.format, 1u) << "PCM expected";
    ASSERT_EQ(w.channels, 1u);
    ASSERT_EQ(w.rate_hz, SOUND_RATE_HZ);
    const std::vector<float> s(w.samples.begin(), w.samples.end());
    size_t first = 0;
    while (first < s.size() && s[first] == 0) first++;
    ASSERT_GE(s.size(), first + FROM + SPAN) << "the tone is missing or cut short";

    const double hz = static_cast<double>(PIT_HZ) / DIVISOR;
    const std::vector<double> rises = crossings(s, 0, 1, first + FROM, first + FROM + SPAN);
    ASSERT_GE(rises.size(), 100u);
    const double measured = RATE * static_cast<double>(rises.size() - 1) / (rises.back() - rises.front());
    EXPECT_NEAR(measured, hz, hz * 1e-4);
    const float peak = *std::max_element(s.begin() + static_cast<long>(first + FROM),
                                         s.begin() + static_cast<long>(first + FROM + SPAN));
    EXPECT_GT(peak, LEVEL);
    EXPECT_LT(peak, LEVEL * 1.25);
    EXPECT_LE(inharmonic_db(s, first + FROM, SPAN, hz, RATE), -50.0);
}

// The threads of this process.
int thread_count()
{
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    int n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') n++;
    closedir(dir);
    return n;
}

bool alsa_loaded()
{
    void* h = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

enum child_exit { CHILD_PASSED, CHILD_SKIPPED, CHILD_LOADED, CHILD_THREAD, CHILD_NO_THREAD_AFTER };

// Runs in a child, with a home of its own and no ALSA variable.
[[noreturn]] void sweep_without_a_device(const std::string& home, const std::string& conf)
{
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "ALSA_CONFIG_PATH", "ALSA_CONFIG_DIR"}) unsetenv(name);
    if (alsa_default_outlook(alsa_facts_gather(home_lookup::environment_only)) != alsa_default::cannot_exist) _exit(CHILD_SKIPPED);
    test_clock_stop();
    port_recording = false;
    headless = true;
    const int threads = thread_count();
    play_sweep();
    if (thread_count() != threads) _exit(CHILD_THREAD);
    sound_shutdown();                            // waits for a thread's attempt, had one started
    if (alsa_loaded()) _exit(CHILD_LOADED);
    // The shutdown ends the verdict: a device configured since is tried.
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    sound_init();
    const bool started = thread_count() == threads + 1;
    sound_shutdown();
    _exit(started ? CHILD_PASSED : CHILD_NO_THREAD_AFTER);
}

// Where nothing gives ALSA's default device a way (this machine's case, with
// an empty home), the speaker's sound starts no thread and loads no library.
TEST(SoundCapture, NoLibraryWhereNoDeviceCanExist)
{
    if (alsa_loaded()) GTEST_SKIP() << "the sound library is loaded in this process already";
    scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(scratch_make(&dir, "nodevice.", false));
    const std::string home = dir.path + "/home", conf = write_alsa_file_capture(dir.path, dir.path + "/out.wav");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) sweep_without_a_device(home, conf);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    scratch_remove(&dir);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CHILD_SKIPPED) GTEST_SKIP() << "this machine may have a sound device";
    EXPECT_NE(WEXITSTATUS(status), CHILD_THREAD) << "an audio thread was started";
    EXPECT_NE(WEXITSTATUS(status), CHILD_LOADED) << "the sound library was loaded";
    EXPECT_NE(WEXITSTATUS(status), CHILD_NO_THREAD_AFTER) << "no thread for the device configured after the shutdown";
    EXPECT_EQ(WEXITSTATUS(status), CHILD_PASSED);
}

}  // namespace
