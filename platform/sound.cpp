// The speaker's square wave on the default ALSA device. The program stamps
// every speaker change with its own time; an audio thread renders the wave
// from those stamps a little behind real time, sample-exact, so a tone step
// lasts in the output exactly what the program's delays say, however late the
// program itself wakes. The thread paces itself by the monotonic clock: some
// devices (the null device behind a file capture) take samples at any speed.
#include "sound.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "pctimer.h"

namespace pc {

static constexpr unsigned SAMPLE_RATE_HZ = 48000;
static constexpr int64_t NS_PER_S = 1000000000;
// Sample n lies at base + n x 1e9 / 48000 ns = base + n x 62500 / 3 ns.
static constexpr int64_t SAMPLE_NS_NUM = 62500, SAMPLE_NS_DEN = 3;
// Rendering stays this far behind real time, so every stamp (at most a few ms
// old when it arrives) falls into samples not yet rendered.
static constexpr int64_t RENDER_LAG_NS = 20000000;
// Silence queued ahead of the first samples: the output plays about 40 ms late.
static constexpr snd_pcm_uframes_t PREFILL_FRAMES = SAMPLE_RATE_HZ / 50;
static constexpr unsigned DEVICE_BUFFER_US = 100000;
static constexpr int64_t WAKE_NS = 5000000;
// A device that took longer than this to open: start near real time instead
// of catching up, keeping the speaker state the stamps describe.
static constexpr int64_t MAX_BACKLOG_NS = 30000000;
static constexpr int16_t AMPLITUDE = 6000;     // about a fifth of full scale
// Tones above 24 kHz cannot be represented at 48 kHz, and the speaker's cone
// would not follow them either: they play as silence.
static constexpr uint32_t MIN_AUDIBLE_DIVISOR = 50;
static constexpr int RENDER_CHUNK = 1024;
static constexpr int EVENT_RING_SIZE = 4096;
static constexpr auto SHUTDOWN_WAIT = std::chrono::milliseconds(500);

struct sound_event { int64_t t_ns; bool on; uint32_t divisor; };

// libasound is opened by the audio thread, not linked: loading and relocating
// it would cost the first frame about half a millisecond, and without it the
// program simply runs silent. Each function is looked up once by its name.
static constexpr const char* ALSA_LIBRARY = "libasound.so.2";
static void* alsa_handle = nullptr;
static decltype(&::snd_lib_error_set_handler) alsa_error_set_handler = nullptr;
static decltype(&::snd_pcm_open) alsa_pcm_open = nullptr;
static decltype(&::snd_pcm_set_params) alsa_pcm_set_params = nullptr;
static decltype(&::snd_pcm_sw_params_malloc) alsa_sw_params_malloc = nullptr;
static decltype(&::snd_pcm_sw_params_current) alsa_sw_params_current = nullptr;
static decltype(&::snd_pcm_sw_params_set_start_threshold) alsa_sw_params_set_start_threshold = nullptr;
static decltype(&::snd_pcm_sw_params) alsa_sw_params = nullptr;
static decltype(&::snd_pcm_sw_params_free) alsa_sw_params_free = nullptr;
static decltype(&::snd_pcm_writei) alsa_pcm_writei = nullptr;
static decltype(&::snd_pcm_recover) alsa_pcm_recover = nullptr;
static decltype(&::snd_pcm_nonblock) alsa_pcm_nonblock = nullptr;
static decltype(&::snd_pcm_drain) alsa_pcm_drain = nullptr;
static decltype(&::snd_pcm_close) alsa_pcm_close = nullptr;
static decltype(&::snd_config_update_free_global) alsa_config_update_free_global = nullptr;

template <typename F>
static bool look_up(F* fn, const char* name)
{
    *fn = reinterpret_cast<F>(dlsym(alsa_handle, name));
    return *fn != nullptr;
}

static bool load_alsa()
{
    if (alsa_handle != nullptr) return true;
    alsa_handle = dlopen(ALSA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (alsa_handle == nullptr) return false;
    const bool all = look_up(&alsa_error_set_handler, "snd_lib_error_set_handler") &&
                     look_up(&alsa_pcm_open, "snd_pcm_open") && look_up(&alsa_pcm_set_params, "snd_pcm_set_params") &&
                     look_up(&alsa_sw_params_malloc, "snd_pcm_sw_params_malloc") &&
                     look_up(&alsa_sw_params_current, "snd_pcm_sw_params_current") &&
                     look_up(&alsa_sw_params_set_start_threshold, "snd_pcm_sw_params_set_start_threshold") &&
                     look_up(&alsa_sw_params, "snd_pcm_sw_params") &&
                     look_up(&alsa_sw_params_free, "snd_pcm_sw_params_free") &&
                     look_up(&alsa_pcm_writei, "snd_pcm_writei") && look_up(&alsa_pcm_recover, "snd_pcm_recover") &&
                     look_up(&alsa_pcm_nonblock, "snd_pcm_nonblock") && look_up(&alsa_pcm_drain, "snd_pcm_drain") &&
                     look_up(&alsa_pcm_close, "snd_pcm_close") &&
                     look_up(&alsa_config_update_free_global, "snd_config_update_free_global");
    if (!all) {
        dlclose(alsa_handle);
        alsa_handle = nullptr;
    }
    return all;
}

// Handed from the program to the audio thread.
static std::mutex event_lock;
static sound_event event_ring[EVENT_RING_SIZE] = {};
static int event_first = 0, event_count = 0;

static std::condition_variable event_signal;   // a change arrived, or the thread is to stop
static std::thread audio_thread;
static bool audio_started = false;
static bool audio_requested = false;           // changes are kept for a thread not started yet
static std::atomic<bool> stop_requested{false};
static std::atomic<bool> device_failed{false};
static std::mutex done_lock;
static std::condition_variable done_signal;
static bool audio_done = false;
static int64_t base_ns = 0;                    // time of sample 0

static int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
}

// Number of the first sample at or after time t.
static int64_t sample_at(int64_t t_ns)
{
    const int64_t d = t_ns - base_ns;
    if (d <= 0) return 0;
    return (d * SAMPLE_NS_DEN + SAMPLE_NS_NUM - 1) / SAMPLE_NS_NUM;
}

void sound_change(int64_t t_ns, bool on, uint32_t divisor)
{
    if (!(audio_started || audio_requested) || device_failed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(event_lock);
    event_signal.notify_one();
    if (event_count > 0) {
        sound_event& last = event_ring[(event_first + event_count - 1) % EVENT_RING_SIZE];
        // Only the last state of an instant matters, and a full ring keeps
        // the newest state rather than a stale one.
        if (last.t_ns >= t_ns || event_count == EVENT_RING_SIZE) {
            last = sound_event{std::max(last.t_ns, t_ns), on, divisor};
            return;
        }
    }
    event_ring[(event_first + event_count) % EVENT_RING_SIZE] = sound_event{t_ns, on, divisor};
    event_count++;
}

static void take_events(std::vector<sound_event>& into)
{
    std::lock_guard<std::mutex> hold(event_lock);
    for (; event_count > 0; event_count--) {
        into.push_back(event_ring[event_first]);
        event_first = (event_first + 1) % EVENT_RING_SIZE;
    }
}

// The audio thread's own state.
struct wave {
    bool on;
    uint32_t divisor;
    uint64_t phase;                            // PIT clocks into the period, scaled by the sample rate
    int64_t rendered;                          // samples produced so far
    std::vector<sound_event> events;           // taken, not yet reached
    size_t next_event;
};

static void apply(wave& w, const sound_event& e)
{
    if (e.on && !w.on) {
        w.phase = 0;                           // the timer output starts a period high
    } else if (e.on && e.divisor != w.divisor) {
        // Keep the position within the period, so a tone change does not click.
        w.phase = w.phase * (uint64_t{SAMPLE_RATE_HZ} * e.divisor) / (uint64_t{SAMPLE_RATE_HZ} * w.divisor);
    }
    w.on = e.on;
    w.divisor = e.divisor;
}

static void apply_due(wave& w, int64_t sample)
{
    while (w.next_event < w.events.size() && sample_at(w.events[w.next_event].t_ns) <= sample)
        apply(w, w.events[w.next_event++]);
    if (w.next_event == w.events.size()) {
        w.events.clear();
        w.next_event = 0;
    }
}

static int16_t next_sample(wave& w)
{
    if (!w.on || w.divisor < MIN_AUDIBLE_DIVISOR) return 0;
    // The square wave of PIT_HZ / divisor Hz: the phase runs through
    // 48000 x divisor units per period, PIT_HZ of them per sample.
    const uint64_t period = uint64_t{SAMPLE_RATE_HZ} * w.divisor;
    const int16_t v = w.phase < period / 2 ? AMPLITUDE : static_cast<int16_t>(-AMPLITUDE);
    w.phase += static_cast<uint64_t>(PIT_HZ);
    if (w.phase >= period) w.phase -= period;
    return v;
}

static void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

static void prefill(snd_pcm_t* pcm)
{
    static const int16_t silence[PREFILL_FRAMES] = {};
    alsa_pcm_writei(pcm, silence, PREFILL_FRAMES);
}

// What the device cannot take now is dropped: the timeline goes on regardless.
static void write_frames(snd_pcm_t* pcm, const int16_t* s, snd_pcm_uframes_t n)
{
    for (int tries = 0; n > 0 && tries < 4; tries++) {
        const snd_pcm_sframes_t w = alsa_pcm_writei(pcm, s, n);
        if (w == -EAGAIN) return;
        if (w < 0) {
            // An underrun: start again with the usual lead.
            if (alsa_pcm_recover(pcm, static_cast<int>(w), 1) < 0) return;
            prefill(pcm);
            continue;
        }
        s += w;
        n -= static_cast<snd_pcm_uframes_t>(w);
    }
}

static void render_to(snd_pcm_t* pcm, wave& w, int64_t target)
{
    take_events(w.events);
    int16_t chunk[RENDER_CHUNK];
    while (w.rendered < target) {
        int n = 0;
        for (; n < RENDER_CHUNK && w.rendered < target; n++, w.rendered++) {
            apply_due(w, w.rendered);
            chunk[n] = next_sample(w);
        }
        write_frames(pcm, chunk, static_cast<snd_pcm_uframes_t>(n));
    }
}

static bool open_device(snd_pcm_t** out)
{
    snd_pcm_t* pcm = nullptr;
    // Non-blocking: a device held by someone else must not hold up the program.
    if (alsa_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    if (alsa_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SAMPLE_RATE_HZ, 1,
                           DEVICE_BUFFER_US) < 0) {
        alsa_pcm_close(pcm);
        return false;
    }
    // Start playing as soon as the lead is queued, not when the buffer is full.
    snd_pcm_sw_params_t* sw = nullptr;
    if (alsa_sw_params_malloc(&sw) == 0) {
        if (alsa_sw_params_current(pcm, sw) == 0 &&
            alsa_sw_params_set_start_threshold(pcm, sw, PREFILL_FRAMES) == 0)
            alsa_sw_params(pcm, sw);
        alsa_sw_params_free(sw);
    }
    *out = pcm;
    return true;
}

static void sleep_ns(int64_t ns)
{
    timespec ts{static_cast<time_t>(ns / NS_PER_S), static_cast<long>(ns % NS_PER_S)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

static void audio_main()
{
    snd_pcm_t* pcm = nullptr;
    if (load_alsa()) alsa_error_set_handler(silent_alsa_error);
    if (alsa_handle == nullptr || !open_device(&pcm)) {
        device_failed = true;
    } else {
        wave w{false, 65536, 0, 0, {}, 0};
        w.events.reserve(EVENT_RING_SIZE);
        prefill(pcm);
        const int64_t backlog = monotonic_ns() - RENDER_LAG_NS - base_ns;
        if (backlog > MAX_BACKLOG_NS) {
            take_events(w.events);
            w.rendered = sample_at(base_ns + backlog);
            apply_due(w, w.rendered);
        }
        while (!stop_requested.load()) {
            render_to(pcm, w, sample_at(monotonic_ns() - RENDER_LAG_NS));
            if (!w.on && w.events.empty()) {
                // Silence with nothing queued: sleep until the program
                // touches the speaker. The device runs dry meanwhile and
                // starts again with the usual lead; the silence in between
                // is not rendered.
                std::unique_lock<std::mutex> hold(event_lock);
                event_signal.wait(hold, [] { return event_count > 0 || stop_requested.load(); });
                hold.unlock();
                w.rendered = std::max(w.rendered, sample_at(monotonic_ns() - RENDER_LAG_NS - WAKE_NS));
                continue;
            }
            sleep_ns(WAKE_NS);
        }
        // Every change has been stamped by now: render up to the present and
        // let the device play it out before it is closed.
        render_to(pcm, w, sample_at(monotonic_ns()));
        alsa_pcm_nonblock(pcm, 0);
        alsa_pcm_drain(pcm);
        alsa_pcm_close(pcm);
    }
    std::lock_guard<std::mutex> hold(done_lock);
    audio_done = true;
    done_signal.notify_all();
}

static void reset_timeline()
{
    base_ns = monotonic_ns() - RENDER_LAG_NS;
    stop_requested = false;
    device_failed = false;
    audio_done = false;
    event_first = event_count = 0;
}

void sound_request()
{
    if (audio_started || audio_requested) return;
    reset_timeline();
    audio_requested = true;
}

void sound_service()
{
    if (audio_requested) sound_init();
}

void sound_init()
{
    if (audio_started) return;
    if (!audio_requested) reset_timeline();
    audio_requested = false;
    // The thread takes no signal: they stay with the program's own thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        audio_thread = std::thread(audio_main);
        audio_started = true;
    } catch (...) {
        // No thread, no sound; the program runs on silently.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void sound_shutdown()
{
    audio_requested = false;
    if (!audio_started) return;
    {
        std::lock_guard<std::mutex> hold(event_lock);
        stop_requested = true;
    }
    event_signal.notify_all();
    bool finished = false;
    {
        std::unique_lock<std::mutex> hold(done_lock);
        finished = done_signal.wait_for(hold, SHUTDOWN_WAIT, [] { return audio_done; });
    }
    if (finished) {
        audio_thread.join();
        if (alsa_handle != nullptr) alsa_config_update_free_global();
    } else {
        // A device that never finishes playing must not keep the program from ending.
        audio_thread.detach();
    }
    audio_started = false;
}

}  // namespace pc
