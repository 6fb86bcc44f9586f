// ALSA's default device is the card's (/dev/snd) unless a configuration
// routes it elsewhere: a sound server, a file, another plugin. The stock
// alsa.conf reads the configuration of the system and of the user from the
// paths below (older ones also every file in /usr/share/alsa/alsa.conf.d),
// and the environment can replace it all. Without any of them and without a
// playback node, or a node that loads a card's driver, "default" cannot open.
#include "sounddevice.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pc {

static constexpr const char* SYSTEM_CONFIG[] = {
    "/var/lib/alsa/conf.d", "/usr/etc/alsa/conf.d", "/etc/alsa/conf.d", "/etc/asound.conf",
    "/usr/etc/asound.conf", "/usr/share/alsa/alsa.conf.d",
};
static constexpr const char* SOUND_DEVICES = "/dev/snd";

alsa_default alsa_default_outlook(const alsa_facts& facts)
{
    const bool any = facts.config_from_env || facts.system_config || facts.user_config || facts.playback_node ||
                     facts.card_loader;
    return any ? alsa_default::may_exist : alsa_default::cannot_exist;
}

static bool missing(int err)
{
    return err == ENOENT || err == ENOTDIR;
}

// A path the configuration loads counts when it is there: a file, or a
// directory with an entry (the library reads its *.conf files). What cannot
// be looked at counts too.
static bool present(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0) return !missing(errno);
    if (!S_ISDIR(st.st_mode)) return true;
    DIR* dir = opendir(path);
    if (dir == nullptr) return true;
    bool any = false;
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            any = true;
            break;
        }
    }
    closedir(dir);
    return any;
}

// The library puts XDG_CONFIG_HOME's value through the shell's word
// expansion; a value made of these characters only comes out as it is.
static bool plain_word(const char* s)
{
    for (; *s != '\0'; s++) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c < 0x80 && std::isalnum(c) == 0 && std::strchr("/._-+,:@%=", c) == nullptr) return false;
    }
    return true;
}

// "~" is $HOME, or the user database's home where HOME is not set.
static bool user_config(home_lookup lookup)
{
    std::string home;
    if (const char* env = std::getenv("HOME")) {
        if (*env == '\0') return true;
        home = env;
    } else {
        if (lookup == home_lookup::environment_only) return true;
        char buf[4096];
        passwd entry = {};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buf, sizeof buf, &found) != 0 || found == nullptr || !found->pw_dir ||
            *found->pw_dir == '\0')
            return true;
        home = found->pw_dir;
    }
    if (present((home + "/.asoundrc").c_str())) return true;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && (*xdg == '\0' || !plain_word(xdg))) return true;
    const std::string dir = xdg != nullptr ? std::string(xdg) : home + "/.config";
    return present((dir + "/alsa/asoundrc").c_str());
}

static bool system_config()
{
    for (const char* path : SYSTEM_CONFIG)
        if (present(path)) return true;
    return false;
}

static bool playback_node()
{
    DIR* dir = opendir(SOUND_DEVICES);
    if (dir == nullptr) return !missing(errno);
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (n > 4 && std::strncmp(e->d_name, "pcmC", 4) == 0 && e->d_name[n - 1] == 'p') {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The nodes /dev/aloadC0..31 of old static device directories: the library
// opens one for a card it does not find, and the kernel loads that card's
// driver. One look at /dev costs less than a stat of each.
static bool card_loader()
{
    DIR* dir = opendir("/dev");
    if (dir == nullptr) return true;
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "aloadC", 6) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool alsa_home_needs_database()
{
    return std::getenv("HOME") == nullptr;
}

alsa_facts alsa_facts_gather(home_lookup home)
{
    alsa_facts facts;
    facts.config_from_env = std::getenv("ALSA_CONFIG_PATH") != nullptr || std::getenv("ALSA_CONFIG_DIR") != nullptr;
    facts.system_config = system_config();
    facts.user_config = user_config(home);
    facts.playback_node = playback_node();
    facts.card_loader = card_loader();
    return facts;
}

}  // namespace pc
