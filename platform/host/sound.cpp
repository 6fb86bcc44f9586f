// The speaker's square wave on the default ALSA device. The program stamps
// every speaker change with its own time; an audio thread renders the wave
// from those stamps a little behind real time, every edge at its exact time
// between samples, so a tone step lasts in the output exactly what the
// program's delays say, however late the program itself wakes. The thread paces itself by the monotonic clock: some
// devices (the null device behind a file capture) take samples at any speed.
#include "sound.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "../pc/pctimer.h"
#include "clock.h"
#include "render.h"
#include "signals.h"
#include "sounddevice.h"

namespace pc {

// Rendering stays this far behind real time, so every stamp (at most a few ms
// old when it arrives) falls into samples not yet rendered.
static constexpr int64_t RENDER_LAG_NS = 20000000;
// Silence queued ahead of the first samples: the output plays about 40 ms late.
static constexpr snd_pcm_uframes_t PREFILL_FRAMES = SOUND_RATE_HZ / 50;
static constexpr unsigned DEVICE_BUFFER_US = 100000;
// Without a promise from the program the thread renders in small steps just
// behind real time: every 5 ms, well inside the lead.
static constexpr int64_t WAKE_NS = 5000000;
// While the program sits in a delay the speaker cannot change before its end,
// so the samples up to there are rendered at once, up to this far ahead of
// the usual point, and the thread sleeps until the queue is back down to its
// usual level. The lead (20 ms), a start's backlog (at most 30 ms) and this
// stay inside the 100 ms device buffer: a write never finds it full.
static constexpr int64_t AHEAD_NS = 40000000;
// A device that took longer than this to open: start near real time instead
// of catching up, keeping the speaker state the stamps describe.
static constexpr int64_t MAX_BACKLOG_NS = 30000000;
static constexpr int EVENT_RING_SIZE = 4096;
static constexpr auto SHUTDOWN_WAIT = std::chrono::milliseconds(500);
// The audio thread's stack, whatever RLIMIT_STACK says: a thread's default
// comes from it, and a small limit must not leave the sound library's
// plugins too little for the device's first write.
static constexpr size_t AUDIO_STACK_BYTES = 512 * 1024;

// libasound is opened by the audio thread, not linked: loading and relocating
// it would delay the first frame, and without it the program simply runs
// silent. Each function is looked up once by its name.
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
static int64_t hold_until_ns = 0;              // no change stamped before this: safe to render up to here
static bool audio_idle = false;                // the thread sleeps until the speaker is touched
static pthread_t audio_thread = {};
// The audio thread's life: not wanted; wanted, to start at the next wait
// (changes are kept meanwhile); running; or never to start in this run,
// since no device can exist.
enum class audio_life { off, requested, running, no_device };
static audio_life audio = audio_life::off;
static std::atomic<bool> stop_requested{false};
static std::atomic<bool> device_failed{false};
static std::mutex done_lock;
static std::condition_variable done_signal;
static bool audio_done = false;
static int64_t base_ns = 0;                    // time of sample 0

// Number of the first sample at or after time t.
static int64_t sample_at(int64_t t_ns)
{
    const int64_t d = t_ns - base_ns;
    if (d <= 0) return 0;
    return (d * SAMPLE_NS_DEN + SAMPLE_NS_NUM - 1) / SAMPLE_NS_NUM;
}

static bool keeps_changes()
{
    return (audio == audio_life::requested || audio == audio_life::running) &&
           !device_failed.load(std::memory_order_relaxed);
}

void sound_change(int64_t t_ns, bool on, uint32_t divisor)
{
    if (!keeps_changes()) return;
    std::lock_guard<std::mutex> hold(event_lock);
    // A thread that renders goes by the stamps when it next wakes, before
    // their samples are due; only one asleep in silence needs waking.
    if (audio_idle) event_signal.notify_one();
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

void sound_hold_until(int64_t t_ns)
{
    if (!keeps_changes()) return;
    std::lock_guard<std::mutex> hold(event_lock);
    hold_until_ns = std::max(hold_until_ns, t_ns);
}

static void take_events(std::vector<sound_event>& into)
{
    std::lock_guard<std::mutex> hold(event_lock);
    for (; event_count > 0; event_count--) {
        into.push_back(event_ring[event_first]);
        event_first = (event_first + 1) % EVENT_RING_SIZE;
    }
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
    float block[RENDER_CHUNK];
    int16_t chunk[RENDER_CHUNK];
    while (w.rendered < target) {
        const int n = static_cast<int>(std::min<int64_t>(RENDER_CHUNK, target - w.rendered));
        render_block(w, n, block, nullptr);
        for (int i = 0; i < n; i++) chunk[i] = to_sample(block[i]);
        write_frames(pcm, chunk, static_cast<snd_pcm_uframes_t>(n));
    }
}

static bool open_device(snd_pcm_t** out)
{
    snd_pcm_t* pcm = nullptr;
    // Non-blocking: a device held by someone else must not hold up the program.
    if (alsa_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    if (alsa_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SOUND_RATE_HZ, 1,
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

// A crash in the thread, in the sound library or a plugin of it, reaches the
// restoring handler like one in the program's own thread, on a stack of its own.
alignas(16) static char audio_signal_stack[SIGNAL_STACK_BYTES];

static void audio_main()
{
    // One set up already (by a sanitizer's run-time) serves as well.
    const stack_t own = {audio_signal_stack, 0, sizeof audio_signal_stack};
    stack_t old = {};
    if (sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE)) sigaltstack(&own, nullptr);
    snd_pcm_t* pcm = nullptr;
    // The program's own look went without the user database, which may
    // wait; the thread asks it where that is what the look lacked.
    const bool no_device = alsa_home_needs_database() &&
                           alsa_default_outlook(alsa_facts_gather(home_lookup::user_database)) == alsa_default::cannot_exist;
    if (!no_device && load_alsa()) alsa_error_set_handler(silent_alsa_error);
    if (alsa_handle == nullptr || !open_device(&pcm)) {
        device_failed = true;
    } else {
        render_prepare();
        wave w;
        w.base_ns = base_ns;
        w.events.reserve(EVENT_RING_SIZE);
        prefill(pcm);
        const int64_t backlog = monotonic_ns() - RENDER_LAG_NS - base_ns;
        if (backlog > MAX_BACKLOG_NS) {
            // The changes already due take effect at the first sample.
            take_events(w.events);
            w.rendered = sample_at(base_ns + backlog);
        }
        while (!stop_requested.load()) {
            const int64_t usual_ns = monotonic_ns() - RENDER_LAG_NS;
            int64_t held_ns = 0;
            {
                std::lock_guard<std::mutex> hold(event_lock);
                held_ns = hold_until_ns;
            }
            // Read before the events are taken: every change stamped before
            // the hold's end was queued before the hold was set. The wave is
            // worked out STEP_HALF samples ahead of the samples produced, so
            // those stop that much short of the hold's end.
            int64_t target = sample_at(usual_ns);
            if (held_ns > usual_ns)
                target = std::min(sample_at(held_ns) - STEP_HALF - 1, sample_at(usual_ns + AHEAD_NS));
            render_to(pcm, w, std::max({target, sample_at(usual_ns), w.rendered}));
            std::unique_lock<std::mutex> hold(event_lock);
            if (wave_silent(w) && w.events.empty() && event_count == 0) {
                // Silence with nothing queued: sleep until the program
                // touches the speaker. The device runs dry meanwhile and
                // starts again with the usual lead; the silence in between
                // is not rendered.
                audio_idle = true;
                event_signal.wait(hold, [] { return event_count > 0 || stop_requested.load(); });
                audio_idle = false;
                hold.unlock();
                w.rendered = std::max(w.rendered, sample_at(monotonic_ns() - RENDER_LAG_NS - WAKE_NS));
                continue;
            }
            // Next round when the queue is down to where the usual 5 ms
            // steps leave it: what was rendered ahead plays out first.
            const int64_t rendered_ns = base_ns + w.rendered * SAMPLE_NS_NUM / SAMPLE_NS_DEN;
            const int64_t wake_ns = std::max(rendered_ns, usual_ns) + RENDER_LAG_NS + WAKE_NS;
            const int64_t sleep = std::max<int64_t>(0, wake_ns - monotonic_ns());
            event_signal.wait_for(hold, std::chrono::nanoseconds(sleep), [] { return stop_requested.load(); });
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
    hold_until_ns = 0;
    audio_idle = false;
}

// Nothing may leave the thread: memory that runs out there (the sound
// library's, the renderer's) ends only the sound.
static void* audio_start(void*)
{
    pthread_setname_np(pthread_self(), "menu-audio");
    try {
        audio_main();
    } catch (...) {
        device_failed = true;
        std::lock_guard<std::mutex> hold(done_lock);
        audio_done = true;
        done_signal.notify_all();
    }
    return nullptr;
}

void sound_request()
{
    if (audio != audio_life::off) return;
    reset_timeline();
    audio = audio_life::requested;
}

void sound_service()
{
    if (audio == audio_life::requested) sound_init();
}

void sound_init()
{
    if (audio == audio_life::running || audio == audio_life::no_device) return;
    if (audio == audio_life::off) reset_timeline();
    // Where no device can exist neither the library nor the thread is
    // wanted: the run is as silent as one whose device fails to open.
    if (alsa_default_outlook(alsa_facts_gather(home_lookup::environment_only)) == alsa_default::cannot_exist) {
        audio = audio_life::no_device;
        return;
    }
    audio = audio_life::off;
    // The thread takes no signal but its own faults: the others stay with the
    // program's own thread. Without a thread there is no sound; the program
    // runs on silently.
    sigset_t mask, old;
    signals_thread_mask(&mask);
    pthread_sigmask(SIG_SETMASK, &mask, &old);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, AUDIO_STACK_BYTES) == 0 &&
            pthread_create(&audio_thread, &attr, audio_start, nullptr) == 0)
            audio = audio_life::running;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void sound_shutdown()
{
    if (audio != audio_life::running) {
        audio = audio_life::off;
        return;
    }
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
        pthread_join(audio_thread, nullptr);
        if (alsa_handle != nullptr) alsa_config_update_free_global();
    } else {
        // A device that never finishes playing must not keep the program from ending.
        pthread_detach(audio_thread);
    }
    audio = audio_life::off;
}

}  // namespace pc
