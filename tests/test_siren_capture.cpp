// The falling sweep as it comes out of the real sound path: played in real
// time by a child process whose default ALSA device writes a WAV file, then
// measured from the samples.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/pctimer.h"
#include "platform/ports.h"
#include "platform/term.h"
#include "sound/siren.h"
#include "testutil.h"

namespace {

// Straight line t = a + period * k through the rising edges k of one tone.
struct edge_line { double a, period; };

edge_line fit(const std::vector<double>& k, const std::vector<double>& t)
{
    const double n = static_cast<double>(k.size());
    double sk = 0, st = 0, skk = 0, skt = 0;
    for (size_t i = 0; i < k.size(); i++) {
        sk += k[i];
        st += t[i];
        skk += k[i] * k[i];
        skt += k[i] * t[i];
    }
    const double period = (n * skt - sk * st) / (n * skk - sk * sk);
    return {(st - period * sk) / n, period};
}

class SirenCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pc::test_clock_start();
        ASSERT_NO_FATAL_FAILURE(scratch_make(&dir, "siren-capture-", false));
        wav = dir.path + "/out.wav";
        conf = write_alsa_file_capture(dir.path, wav);
    }
    void TearDown() override { scratch_remove(&dir); }
    scratch_dir dir;
    std::string wav, conf;
};

TEST_F(SirenCapture, FallingSweepIsTenTonesOf30ms)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        // Real time and real sound output, still without a terminal.
        pc::test_clock = false;
        pc::port_recording = false;
        pc::headless = true;
        pc::ports_reset();
        siren1(30000, 200);
        pc::platform_shutdown();
        pc::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    wav_data w;
    if (!read_wav(wav, &w) || w.samples.empty()) GTEST_SKIP() << "no sound captured (no ALSA output here)";
    ASSERT_GT(w.rate_hz, 0u);
    const double per_ms = w.rate_hz / 1000.0;

    // The sound: from the first sample that is not silence to the last.
    size_t first = 0, last = w.samples.size();
    while (first < w.samples.size() && w.samples[first] == 0) first++;
    while (last > first && w.samples[last - 1] == 0) last--;
    ASSERT_LT(first, last) << "the capture holds only silence";
    EXPECT_NEAR((last - first) / per_ms, 300.0, 1.0);

    // Rising edges of the square wave, numbered across the whole sound.
    std::vector<double> edges;
    for (size_t s = first; s < last; s++)
        if (w.samples[s] > 0 && (s == first || w.samples[s - 1] <= 0)) edges.push_back(static_cast<double>(s));

    // Each tone's edges, away from its ends, lie on a line whose slope is the
    // period. The wave keeps its phase when the divisor changes, so two
    // neighbouring lines meet where one tone gives way to the next.
    constexpr int TONES = 10;
    const double tone_len = 30 * per_ms, margin = 3 * per_ms;
    std::vector<edge_line> lines;
    for (int i = 0; i < TONES; i++) {
        const double lo = first + i * tone_len + margin, hi = first + (i + 1) * tone_len - margin;
        std::vector<double> k, t;
        for (size_t e = 0; e < edges.size(); e++)
            if (edges[e] >= lo && edges[e] <= hi) {
                k.push_back(static_cast<double>(e));
                t.push_back(edges[e]);
            }
        ASSERT_GE(k.size(), 10u) << "tone " << i;
        lines.push_back(fit(k, t));
        const double want_hz = 3000 - 200 * i;
        EXPECT_NEAR(w.rate_hz / lines[i].period, want_hz, want_hz * 0.01) << "tone " << i;
    }
    std::vector<double> bounds{static_cast<double>(first)};
    for (int i = 0; i + 1 < TONES; i++) {
        const edge_line& p = lines[i];
        const edge_line& q = lines[i + 1];
        const double k = (q.a - p.a) / (p.period - q.period);
        bounds.push_back(p.a + p.period * k);
    }
    bounds.push_back(static_cast<double>(last));
    for (int i = 0; i < TONES; i++)
        EXPECT_NEAR((bounds[i + 1] - bounds[i]) / per_ms, 30.0, 1.0) << "tone " << i;
}

}  // namespace
