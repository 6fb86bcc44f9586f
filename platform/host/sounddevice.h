// Whether ALSA's default device could exist at all, told from a few stat and
// opendir calls before the sound library is loaded: loading it and reading
// its configuration is the dearest part of a silent run's first second.
// Conservative: whatever could route the default device somewhere (a
// configuration of the user's or the system's, the environment, a device
// node) counts, and so does what cannot be told.
#pragma once

namespace pc {

// What the machine shows of a way to ALSA's default playback device.
struct alsa_facts {
    bool config_from_env;   // ALSA_CONFIG_PATH or ALSA_CONFIG_DIR is set: the configuration comes from elsewhere
    bool system_config;     // /etc/asound.conf, /usr/etc/asound.conf or a conf.d directory alsa.conf reads holds something
    bool user_config;       // ~/.asoundrc or $XDG_CONFIG_HOME/alsa/asoundrc is there, or the home cannot be told
    bool playback_node;     // /dev/snd holds a PCM playback node (pcmC*D*p), or cannot be read
    bool card_loader;       // /dev holds a node aloadC*: opening it loads a card's driver
};

enum class alsa_default { cannot_exist, may_exist };
// Where "~" is when HOME is not set: the library then asks the user
// database, which may wait for a directory service; only a thread that may
// wait asks it too, elsewhere such a home counts as holding a configuration.
enum class home_lookup { environment_only, user_database };

alsa_default alsa_default_outlook(const alsa_facts& facts);  // cannot_exist only when no fact holds
alsa_facts alsa_facts_gather(home_lookup home);              // this machine's and environment's facts
bool alsa_home_needs_database();                             // HOME is not set: only a look at the user database tells more

}  // namespace pc
