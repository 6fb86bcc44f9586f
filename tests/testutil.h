// Pieces the unit tests share: scratch directories and the files written into
// them, the menu table and configuration globals put back as the program
// starts, the recorded ports, and the sound path captured to a WAV file.
#pragma once
#include <gtest/gtest.h>

#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/pc/console.h"
#include "platform/pc/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/host/decoder.h"
#include "platform/pc/pctimer.h"
#include "platform/pc/ports.h"
#include "platform/testhost/testing.h"
#include "sound/siren.h"

// --- sound -------------------------------------------------------------------

// What TONE_CLOCK_HZ / f leaves in the 16-bit counter.
inline uint32_t divisor_of(uint32_t f_hz)
{
    return (static_cast<uint32_t>(TONE_CLOCK_HZ) / f_hz) & 0xFFFFu;
}

// --- scratch directories -----------------------------------------------------

// A directory made for one test; old_cwd is empty unless the test works in it.
struct scratch_dir {
    std::string path;
    std::string old_cwd;
};

// Makes /tmp/<prefix>XXXXXX; with enter, also makes it the current directory.
inline void scratch_make(scratch_dir* d, const char* prefix, bool enter)
{
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << tmpl;
    d->path = tmpl;
    d->old_cwd.clear();
    if (!enter) return;
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    d->old_cwd = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(d->path.c_str()), 0);
}

// Removes path and everything below it, without following links.
inline bool remove_tree(const std::string& path)
{
    auto remove_one = [](const char* p, const struct stat*, int, FTW*) { return std::remove(p); };
    return nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Back to the directory the test started in, then the scratch directory gone.
inline void scratch_remove(scratch_dir* d)
{
    if (!d->old_cwd.empty()) {
        EXPECT_EQ(chdir(d->old_cwd.c_str()), 0);
        d->old_cwd.clear();
    }
    if (d->path.empty()) return;
    EXPECT_TRUE(remove_tree(d->path)) << d->path;
    d->path.clear();
}

// The bytes exactly, NULs included; false when they did not all get written.
inline bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- menu globals ------------------------------------------------------------

// The table freed and what the configuration reader fills back to the values
// the program starts with; an item set beyond menunum is a fault of the reader.
inline void reset_cfg_globals()
{
    for (int i = menunum; i < MENU_MAX; i++) {
        EXPECT_EQ(menuitem[i], nullptr) << "item " << i << " beyond menunum";
        EXPECT_EQ(menucomment[i], nullptr) << "comment " << i << " beyond menunum";
    }
    menu_reset();
}

// --- keys ------------------------------------------------------------------

using key_list = std::vector<pc::bios_key>;

// Keys of characters, one each.
inline key_list chars(const std::string& s)
{
    key_list keys;
    for (char c : s) keys.push_back(pc::bios_key{static_cast<uint8_t>(c), 0, {}});
    return keys;
}

// An extended key.
inline key_list ext_key(uint8_t scan)
{
    return {pc::bios_key{pc::KEY_EXTENDED, scan, {}}};
}

// The keys of a, then those of b.
inline key_list operator+(key_list a, const key_list& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keys into the keyboard buffer as typed: each step_ns after the one before,
// from at_ns on.
inline void script_keys(int64_t at_ns, const key_list& keys, int64_t step_ns)
{
    for (const pc::bios_key& k : keys) {
        pc::test_key(at_ns, k);
        at_ns += step_ns;
    }
}

// Bytes as a terminal sends them, read through the key decoder, the silence
// after them included.
inline key_list decode_typed(const std::string& bytes)
{
    pc::key_decoder d;
    pc::key_decoder_init(&d);
    std::vector<pc::term_event> events(bytes.size() + 8);
    int n = pc::key_feed(&d, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                         events.data(), static_cast<int>(events.size()));
    n += pc::key_timeout(&d, events.data() + n, static_cast<int>(events.size()) - n);
    key_list keys;
    for (int i = 0; i < n; i++)
        if (events[i].kind == pc::event_kind::key || events[i].kind == pc::event_kind::mouse) keys.push_back(events[i].key);
    return keys;
}

// The bytes getch gives for the keys: each key through the keyboard buffer,
// which is emptied before and after.
inline std::string getch_bytes(const key_list& keys)
{
    pc::key_queue_clear();
    std::string out;
    for (const pc::bios_key& k : keys) {
        pc::key_queue_push(k);
        while (pc::key_queue_len() > 0) out += static_cast<char>(pc::key_queue_pop());
    }
    pc::key_queue_clear();
    return out;
}

// --- screen ------------------------------------------------------------------

// Virtual time, a blank screen and the menu's own colours: cyan screen, blue box.
inline void start_menu_screen()
{
    pc::test_clock_start();
    pc::console_reset();
    color1 = 3;
    color2 = 1;
}

// --- ports -------------------------------------------------------------------

// Virtual time, ports back to power-on and every write recorded, the
// generator at its first seed.
inline void start_recorded_ports()
{
    pc::test_clock_start();
    pc::ports_reset();
    pc::port_recording = true;
    pc::rand_state = 1;
}

// --- sound captured to a file ------------------------------------------------

// An ALSA configuration in dir whose default device writes the WAV file wav
// over the null device; returns its path, for ALSA_CONFIG_PATH.
inline std::string write_alsa_file_capture(const std::string& dir, const std::string& wav)
{
    const std::string conf = dir + "/asound.conf";
    EXPECT_TRUE(write_file(conf, "</usr/share/alsa/alsa.conf>\n"
                                 "pcm.!default { type file; slave.pcm \"null\"; file \"" +
                                     wav + "\"; format \"wav\" }\n"));
    return conf;
}

inline uint16_t le16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

inline uint32_t le32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(le16(b, at)) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}

struct wav_data {
    unsigned format = 0, channels = 0, rate_hz = 0, bits = 0;
    std::vector<int16_t> samples;              // first channel only
};

// 16-bit samples only. A data chunk whose size was never filled in (0, or
// more than the file holds: a writer that did not get to close the file)
// runs to the end of the file.
inline bool read_wav(const std::string& path, wav_data* out)
{
    const std::string b = read_file(path);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        uint64_t size = le32(b, at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) {
            out->format = le16(b, body);
            out->channels = le16(b, body + 2);
            out->rate_hz = le32(b, body + 4);
            out->bits = le16(b, body + 14);
        } else if (id == "data") {
            if (out->channels == 0 || out->bits != 16) return false;
            if (size == 0 || body + size > b.size()) size = b.size() - body;
            const size_t frame = 2u * out->channels;
            for (size_t s = body; s + frame <= body + size; s += frame)
                out->samples.push_back(static_cast<int16_t>(le16(b, s)));
            return true;
        }
        at = body + static_cast<size_t>(size) + (size & 1);
    }
    return false;
}
