// Whether ALSA's default device could exist: the decision over the facts,
// and the facts the environment and the user's files give. Every fact on its
// own keeps the library loading; only a machine that shows none skips it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host/sounddevice.h"
#include "testutil.h"

using namespace pc;

namespace {

TEST(SoundDevice, OnlyAMachineWithoutAnyWaySkipsTheLibrary)
{
    struct decision_case {
        const char* what;
        alsa_facts facts;
        alsa_default want;
    };
    const decision_case cases[] = {
        {"nothing at all", {false, false, false, false, false}, alsa_default::cannot_exist},
        {"the configuration from the environment", {true, false, false, false, false}, alsa_default::may_exist},
        {"the system's configuration", {false, true, false, false, false}, alsa_default::may_exist},
        {"the user's configuration", {false, false, true, false, false}, alsa_default::may_exist},
        {"a playback node", {false, false, false, true, false}, alsa_default::may_exist},
        {"a node that loads a card's driver", {false, false, false, false, true}, alsa_default::may_exist},
        {"everything", {true, true, true, true, true}, alsa_default::may_exist},
    };
    for (const decision_case& c : cases) EXPECT_EQ(alsa_default_outlook(c.facts), c.want) << c.what;
}

// The environment as it was, put back at the end of each case.
class SoundDeviceFacts : public ::testing::Test {
protected:
    static constexpr const char* NAMES[] = {"HOME", "XDG_CONFIG_HOME", "ALSA_CONFIG_PATH", "ALSA_CONFIG_DIR"};
    std::string saved[4];
    bool was_set[4] = {};
    scratch_dir dir;

    void SetUp() override
    {
        for (int i = 0; i < 4; i++) {
            const char* v = std::getenv(NAMES[i]);
            was_set[i] = v != nullptr;
            if (v != nullptr) saved[i] = v;
        }
        ASSERT_NO_FATAL_FAILURE(scratch_make(&dir, "sounddev.", false));
        setenv("HOME", dir.path.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("ALSA_CONFIG_PATH");
        unsetenv("ALSA_CONFIG_DIR");
    }

    void TearDown() override
    {
        for (int i = 0; i < 4; i++) {
            if (was_set[i]) setenv(NAMES[i], saved[i].c_str(), 1);
            else unsetenv(NAMES[i]);
        }
        scratch_remove(&dir);
    }

    // Makes the directories of path below the scratch directory, and the file
    // itself unless path ends in "/".
    void make(const std::string& path)
    {
        std::string at = dir.path;
        size_t from = 0;
        for (size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
            at += '/';
            at.append(path, from, slash - from);
            mkdir(at.c_str(), 0700);
        }
        if (from < path.size()) {
            at += '/';
            at.append(path, from);
            ASSERT_TRUE(write_file(at, "# nothing\n"));
        }
    }
};

TEST_F(SoundDeviceFacts, TheEnvironmentReplacingTheConfiguration)
{
    EXPECT_FALSE(alsa_facts_gather(home_lookup::environment_only).config_from_env);
    setenv("ALSA_CONFIG_PATH", "/nowhere/asound.conf", 1);
    EXPECT_TRUE(alsa_facts_gather(home_lookup::environment_only).config_from_env) << "ALSA_CONFIG_PATH";
    unsetenv("ALSA_CONFIG_PATH");
    setenv("ALSA_CONFIG_DIR", "/nowhere", 1);
    EXPECT_TRUE(alsa_facts_gather(home_lookup::environment_only).config_from_env) << "ALSA_CONFIG_DIR";
    setenv("ALSA_CONFIG_DIR", "", 1);
    EXPECT_TRUE(alsa_facts_gather(home_lookup::environment_only).config_from_env) << "ALSA_CONFIG_DIR set but empty";
}

TEST_F(SoundDeviceFacts, TheUsersFiles)
{
    struct file_case {
        const char* what;
        const char* made;      // below the home, "" for nothing
        const char* xdg;       // XDG_CONFIG_HOME below the home, nullptr unset
        bool want;
    };
    const file_case cases[] = {
        {"an empty home", "", nullptr, false},
        {"~/.asoundrc", ".asoundrc", nullptr, true},
        {"~/.asoundrc an empty directory", ".asoundrc/", nullptr, false},
        {"~/.asoundrc a directory with a file", ".asoundrc/a.conf", nullptr, true},
        {"~/.config/alsa/asoundrc", ".config/alsa/asoundrc", nullptr, true},
        {"~/.config/alsa without the file", ".config/alsa/", nullptr, false},
        {"$XDG_CONFIG_HOME/alsa/asoundrc", "xdg/alsa/asoundrc", "xdg", true},
        {"~/.config/alsa/asoundrc, XDG_CONFIG_HOME elsewhere", ".config/alsa/asoundrc", "xdg", false},
    };
    for (const file_case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(scratch_remove(&dir));
        ASSERT_NO_FATAL_FAILURE(scratch_make(&dir, "sounddev.", false));
        setenv("HOME", dir.path.c_str(), 1);
        if (*c.made != '\0') {
            ASSERT_NO_FATAL_FAILURE(make(c.made));
        }
        if (c.xdg != nullptr) setenv("XDG_CONFIG_HOME", (dir.path + "/" + c.xdg).c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(alsa_facts_gather(home_lookup::environment_only).user_config, c.want) << c.what;
    }
}

// What the library would find only by asking the user database or by the
// shell's expansion of a value counts as there.
TEST_F(SoundDeviceFacts, AHomeThatCannotBeTold)
{
    EXPECT_FALSE(alsa_facts_gather(home_lookup::environment_only).user_config);
    unsetenv("HOME");
    EXPECT_TRUE(alsa_facts_gather(home_lookup::environment_only).user_config) << "HOME unset";
    setenv("HOME", "", 1);
    EXPECT_TRUE(alsa_facts_gather(home_lookup::environment_only).user_config) << "HOME empty";
    setenv("HOME", dir.path.c_str(), 1);
    for (const char* xdg : {"", "$HOME/x", "~/x", "/tmp/*", "/tmp/a b"}) {
        setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_TRUE(alsa_facts_gather(home_lookup::environment_only).user_config) << "XDG_CONFIG_HOME=" << xdg;
    }
    setenv("XDG_CONFIG_HOME", (dir.path + "/plain-dir.d").c_str(), 1);
    EXPECT_FALSE(alsa_facts_gather(home_lookup::environment_only).user_config) << "a plain XDG_CONFIG_HOME";
}

// Without HOME the library finds "~" in the user database: the audio
// thread, which may wait for it, looks there too; the program's own thread
// takes such a home for one that holds a configuration.
TEST_F(SoundDeviceFacts, AHomeFromTheUserDatabase)
{
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr || pw->pw_dir == nullptr || *pw->pw_dir == '\0') GTEST_SKIP() << "no home in the user database";
    const std::string database_home = pw->pw_dir;
    setenv("HOME", database_home.c_str(), 1);
    const bool there = alsa_facts_gather(home_lookup::environment_only).user_config;
    unsetenv("HOME");
    EXPECT_EQ(alsa_facts_gather(home_lookup::user_database).user_config, there) << database_home;
    EXPECT_TRUE(alsa_facts_gather(home_lookup::environment_only).user_config);
    setenv("HOME", "", 1);
    EXPECT_TRUE(alsa_facts_gather(home_lookup::user_database).user_config) << "HOME empty is no lookup";
}

}  // namespace
