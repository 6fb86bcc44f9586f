// The real output path captured: a sweep played through the ports and delay in
// real time reaches ALSA, whose configuration is pointed at a file device over
// the null device, and the WAV file shows the speaker's edges where the
// program's delays put them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pctimer.h"
#include "platform/ports.h"
#include "platform/sound.h"
#include "platform/term.h"
#include "testutil.h"

using namespace pc;

namespace {

constexpr int SAMPLE_RATE = 48000;
constexpr int STEP_MS = 30;
constexpr int STEP_SAMPLES = SAMPLE_RATE / 1000 * STEP_MS;
const int sweep_hz[] = {1000, 1400, 1800, 2200, 1000};

void set_tone(int hz)
{
    const auto divisor = static_cast<uint16_t>(PIT_HZ / hz);
    outportb(PORT_TIMER_CTRL, 0xB6);
    outportb(PORT_TIMER2, static_cast<uint8_t>(divisor));
    outportb(PORT_TIMER2, static_cast<uint8_t>(divisor >> 8));
}

// Runs in a child: ALSA reads its configuration once, at the first open.
[[noreturn]] void play_sweep(const std::string& conf)
{
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    test_clock = false;
    port_recording = false;
    headless = true;
    sound_init();
    delay(200);                                  // the device is open by now
    const uint8_t p = inportb(PORT_SPEAKER);
    set_tone(sweep_hz[0]);
    outportb(PORT_SPEAKER, p | SPEAKER_GATE | SPEAKER_DATA);
    for (size_t i = 0; i < std::size(sweep_hz); i++) {
        if (i > 0) set_tone(sweep_hz[i]);
        delay(STEP_MS);
    }
    outportb(PORT_SPEAKER, p);
    delay(100);
    sound_shutdown();
    _exit(0);
}

TEST(SoundCapture, SweepEdgesAreSampleExact)
{
    scratch_dir dir;
    ASSERT_NO_FATAL_FAILURE(scratch_make(&dir, "soundcap.", false));
    const std::string wav = dir.path + "/out.wav", conf = write_alsa_file_capture(dir.path, wav);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) play_sweep(conf);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    wav_data w;
    const bool read = read_wav(wav, &w);
    scratch_remove(&dir);
    ASSERT_TRUE(read) << "no 16-bit WAV file written";
    ASSERT_EQ(w.format, 1u) << "PCM expected";
    ASSERT_EQ(w.channels, 1u);
    ASSERT_EQ(w.rate_hz, unsigned{SAMPLE_RATE});
    const std::vector<int16_t>& s = w.samples;
    ASSERT_GT(s.size(), size_t{SAMPLE_RATE / 10}) << "16-bit mono 48 kHz samples expected";

    // The speaker is silent (0) when off and never 0 while it sounds.
    size_t on = 0;
    while (on < s.size() && s[on] == 0) on++;
    size_t off = s.size();
    while (off > on && s[off - 1] == 0) off--;
    ASSERT_LT(on, s.size());
    EXPECT_EQ(off - on, std::size(sweep_hz) * STEP_SAMPLES) << "on and off edges exact to the sample";
    for (size_t i = on; i < off; i++) ASSERT_NE(s[i], 0) << "a gap at sample " << i - on;

    // Every sign change; between two of them lies half a period of the tone.
    std::vector<size_t> edges;
    for (size_t i = on + 1; i < off; i++)
        if ((s[i] > 0) != (s[i - 1] > 0)) edges.push_back(i);

    for (size_t k = 1; k < std::size(sweep_hz); k++) {
        const double h_old = SAMPLE_RATE / 2.0 / sweep_hz[k - 1], h_new = SAMPLE_RATE / 2.0 / sweep_hz[k];
        const double boundary = static_cast<double>(on + k * STEP_SAMPLES);
        // The first half period after the old tone's last whole ones that
        // has the new tone's length marks where the tone changed.
        double found = -1;
        for (size_t e = 0; e + 1 < edges.size(); e++) {
            if (static_cast<double>(edges[e]) < boundary - 4 * h_old) continue;
            const double len = static_cast<double>(edges[e + 1] - edges[e]);
            if (std::abs(len - h_new) < std::abs(len - h_old)) {
                found = static_cast<double>(edges[e]);
                break;
            }
        }
        EXPECT_LE(std::abs(found - boundary), std::max(h_old, h_new) + 1)
            << "step " << k << " (" << sweep_hz[k - 1] << " to " << sweep_hz[k] << " Hz)";

        // In the middle of each step, the tone's own frequency.
        const size_t from = on + k * STEP_SAMPLES + STEP_SAMPLES / 4, to = from + STEP_SAMPLES / 2;
        size_t n = 0, first = 0, last = 0;
        for (size_t e : edges)
            if (e >= from && e < to) {
                if (n++ == 0) first = e;
                last = e;
            }
        ASSERT_GE(n, 2u);
        const double hz = SAMPLE_RATE / 2.0 * static_cast<double>(n - 1) / static_cast<double>(last - first);
        EXPECT_NEAR(hz, sweep_hz[k], sweep_hz[k] * 0.01) << "step " << k;
    }
}

}  // namespace
