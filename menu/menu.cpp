// The run of the program: configuration, tick routine, menu selection, clean-up.
#include "menu.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "check.h"
#include "../platform/pc/console.h"
#include "../platform/pc/lifecycle.h"
#include "../platform/pc/escape.h"

pc::isr_t oldhandler = nullptr;

// Where --help sends bug reports: the maintainers named in the package's
// copyright file.
static constexpr const char* BUG_CONTACT = "the menu maintainers <maintainers@menu-selector.invalid>";

// The configuration file's name: the program's base name, without directory and
// without the extension behind its last dot, followed by ".CFG". Empty when
// that name part is empty, so that no file is read.
static std::string config_name(int argc, char** argv)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr)
        return "";
    std::string path = argv[0];
    size_t slash = path.find_last_of('/');
    std::string file = (slash == std::string::npos) ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file.erase(dot);
    if (file.empty())
        return "";
    return file + ".CFG";
}

static void print_help(const char* prog, const std::string& cfg)
{
    std::printf("Usage: %s            show the menu of %s\n"
                "       %s --check [FILE]  tell what the menu file gives and which lines it ignores\n"
                "       %s --help | --version\n"
                "\n"
                "The menu comes from the file named after the program: its name without the\n"
                "part behind the last dot, then \".CFG\", in the current directory; the case\n"
                "of the letters does not matter. A copy or link under another name reads\n"
                "another file. Arguments after the first are ignored.\n"
                "\n"
                "Letters: a UTF-8 file is read in the first of the code pages 437 850 858 852\n"
                "857 775 866 1125 855 737 862 860 861 863 865 that holds all its characters,\n"
                "any other file in 437; MENU_CODEPAGE=866 (or another) names the file's page.\n"
                "\n"
                "Keys: arrows move the highlight (Up and Left up, Down and Right down), Enter\n"
                "takes the highlighted item, Esc cancels. Any key restarts the 60 s countdown;\n"
                "at 0 the highlighted item is taken. Home, End, PgUp, PgDn, a first letter and\n"
                "the mouse move too. MENU_SCREENREADER=1: the cursor rests on the highlight.\n"
                "\n"
                "Exit status: 1 to 20  the item taken\n"
                "             0        Esc\n"
                "             255      no menu: no file, an unreadable one, no item, no memory,\n"
                "                      no terminal; an unknown option; a failed write of this text\n"
                "             128+n    ended by signal n (the terminal is restored first)\n"
                "\n"
                "Report bugs to %s.\n",
                prog, cfg.empty() ? "(none)" : pc::shown_text(cfg.c_str(), cfg.size(), false, pc::locale_utf8()).c_str(),
                prog, prog, BUG_CONTACT);
}

static void print_version(const char* prog)
{
    std::printf("%s %s\n"
                "Copyright 2026 menu maintainers\n"
                "License Expat, also known as the MIT License.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n",
                prog, MENU_VERSION);
}

// An argument that looks like an option but is none. A status of 2, the usual
// one for a usage error, would read as item 2 to the calling script, so the
// status is that of no menu. "-" and "--" are no options: scripts that pass
// them run the menu, as they always did.
static bool unknown_option(const char* arg)
{
    return arg[0] == '-' && std::strcmp(arg, "-") != 0 && std::strcmp(arg, "--") != 0;
}

static int16_t usage_error(const char* prog, const char* arg)
{
    const std::string line = std::string(prog) + ": unknown option '" +
                             pc::shown_text(arg, std::strlen(arg), false, pc::locale_utf8()) + "'\nTry '" + prog +
                             " --help' for more information.\n";
    ssize_t n;
    do n = ::write(STDERR_FILENO, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    return pc::EXIT_NO_MENU;
}

// A report that could not be written is no success, whatever it said: the
// caller would take the missing text for what it asked. The word goes to
// stderr, and the status is that of no menu.
static int16_t output_written(int16_t status)
{
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    const int err = errno;
    // Closed here, so that a close that fails (a full disk over NFS) is seen too.
    if (std::fclose(stdout) != 0 || failed) {
        const std::string line = std::string(pc::program_name()) + ": write error on standard output: " +
                                 std::strerror(failed ? err : errno) + "\n";
        ssize_t n;
        do n = ::write(STDERR_FILENO, line.data(), line.size());
        while (n < 0 && errno == EINTR);
        return pc::EXIT_NO_MENU;
    }
    return status;
}

// The tick routine is hooked and put back around the menu selection whether
// or not there is a menu.
static int16_t run_menu()
{
    int16_t retvalue = 0;

    // oldhandler is set before handler goes in, so the first tick finds the
    // routine it chains to.
    oldhandler = pc::getvect(pc::INT_TICK);
    pc::setvect(pc::INT_TICK, handler);
    color1 = pc::COLOR_CYAN;
    color2 = pc::COLOR_BLUE;
    retvalue = getmenu();
    pc::setvect(pc::INT_TICK, oldhandler);
    return retvalue;
}

int16_t menu_main(int argc, char** argv)
{
    int16_t retvalue = 0;
    std::string path = config_name(argc, argv);
    pc::program_name_from(argc >= 1 && argv != nullptr ? argv[0] : nullptr);
    const char* prog = pc::program_name();
    // Options only as the first argument; anything after it is ignored, so
    // that scripts passing arguments run as they always did.
    const char* option = argc >= 2 && argv != nullptr ? argv[1] : nullptr;
    if (option != nullptr && std::strcmp(option, "--help") == 0) {
        print_help(prog, path);
        return output_written(EXIT_SUCCESS);
    }
    if (option != nullptr && std::strcmp(option, "--version") == 0) {
        print_version(prog);
        return output_written(EXIT_SUCCESS);
    }
    if (option != nullptr && std::strcmp(option, "--check") == 0) {
        const char* file = argc >= 3 && argv[2] != nullptr ? argv[2] : path.c_str();
        retvalue = output_written(check_cfg(file, stdout));
    } else if (option != nullptr && unknown_option(option)) {
        retvalue = usage_error(prog, option);
    } else {
        const bool opened = !path.empty() && readcfg(path.c_str());
        const int open_errno = errno;
        if (menunum == 0)
            no_menu_message(prog, path.c_str(), opened, open_errno);
        retvalue = run_menu();
    }
    menu_reset();
    return retvalue;
}
